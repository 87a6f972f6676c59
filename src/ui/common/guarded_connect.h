#pragma once
// Connections whose slot may throw. The exception ends where it leaves the slot, in the
// error hook (unexpected_error.h), instead of unwinding through the toolkit's event
// delivery, which is built without unwinding cleanups and would leak the event it was
// delivering. The notify net of the application stays for what is not connected so.
#include <QObject>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

#include "ui/common/unexpected_error.h"

namespace guarded_detail {

// Calls the slot with as many of the signal's arguments as it takes; an exception that
// leaves it goes to the hook.
template <typename Call>
struct Guarded {
    Call call;
    template <typename... Args>
    auto operator()(Args&&... args) -> decltype(std::invoke(call, std::forward<Args>(args)...), void())
    {
        std::exception_ptr error;
        try {
            std::invoke(call, std::forward<Args>(args)...);
            return;
        } catch (...) {
            error = std::current_exception();
        }
        // Outside the handler: the hook's box runs an event loop of its own.
        report_slot_exception(error);
    }
};

// A member function bound to its object.
template <typename Object, typename Method>
struct Bound {
    Object* object;
    Method method;
    template <typename... Args>
    auto operator()(Args&&... args) const -> decltype(std::invoke(method, object, std::forward<Args>(args)...))
    {
        return std::invoke(method, object, std::forward<Args>(args)...);
    }
};

}  // namespace guarded_detail

// QObject::connect(sender, signal, receiver, method) for a slot that may throw.
template <typename Sender, typename Signal, typename Receiver, typename Method>
    requires std::is_member_function_pointer_v<Method>
QMetaObject::Connection connect_guarded(const Sender* sender, Signal signal, Receiver* receiver, Method method,
                                        Qt::ConnectionType type = Qt::AutoConnection)
{
    using Slot = guarded_detail::Guarded<guarded_detail::Bound<Receiver, Method>>;
    return QObject::connect(sender, signal, receiver, Slot{{receiver, method}}, type);
}

// QObject::connect(sender, signal, context, functor) for a functor that may throw.
template <typename Sender, typename Signal, typename Functor>
    requires(!std::is_member_function_pointer_v<Functor>)
QMetaObject::Connection connect_guarded(const Sender* sender, Signal signal, const QObject* context, Functor functor,
                                        Qt::ConnectionType type = Qt::AutoConnection)
{
    return QObject::connect(sender, signal, context, guarded_detail::Guarded<Functor>{std::move(functor)}, type);
}
