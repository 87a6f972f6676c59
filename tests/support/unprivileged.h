#pragma once
// Checks of files and folders the process may not write: root writes read-only ones all the
// same, so such a check runs as an unprivileged user where the tests run as root.
#include <QFileDevice>
#include <QtGlobal>
#include <exception>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

#include "database/errors.h"

namespace unprivileged {

// A folder that can be listed and entered but not written.
inline const QFileDevice::Permissions READ_ONLY_FOLDER = QFileDevice::ReadOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

// Runs `check` (in a child process without root's rights when the tests run as root) and
// returns its result code: 0 for success, 10 when it threw (the text as a warning).
inline int run(const std::function<int()>& check)
{
    const auto guarded = [&]() -> int {
        try {
            return check();
        } catch (const std::exception& e) {
            qWarning("%s", qPrintable(error_text(e)));
            return 10;
        }
    };
    if (geteuid() != 0) return guarded();
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
        _exit(guarded());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

}  // namespace unprivileged
