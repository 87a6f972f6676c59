#pragma once
#include <QString>
#include <exception>

// The error hook: logs "Unbehandelter Fehler:\n{text}" at CRITICAL on "kalvento",
// writes it to standard error and, when a widget application exists, shows the box
// "Unerwarteter Fehler" with the text as its details. `stack` is the call stack
// where the exception was caught. The console interrupt is a signal, not an
// exception, and keeps its default handling.
void _global_exception_handler(const std::exception_ptr& error, const QString& stack);

// The hook for an exception caught where it left a slot (see guarded_connect.h), with
// the stack from there.
void report_slot_exception(const std::exception_ptr& error);

// Type, message and stack of an exception as one text.
QString exception_text(const std::exception_ptr& error, const QString& stack);
// The current call stack, innermost first, without the `skip` innermost frames.
QString current_stack_text(int skip = 0);

// Writes the text to standard error at once.
void write_stderr(const QString& text);
