#pragma once
#include <QByteArray>
#include <QString>
#include <stdexcept>
#include <string>

#include "database/errors.h"

// Writes a file so that its target only ever holds an old whole file or the new whole
// file: everything goes into a temporary file beside the target, every write is checked,
// and only commit() puts it in place (one rename). A failure, or destruction without
// commit, removes the temporary file and leaves the target as it was.
//
// The temporary file is named ".{target name}.kalvento-{random}.tmp", so that no list of
// files by name prefix or ".bak"/".db" suffix ever picks up a half-written one, and so that
// what a killed writer left is known for this program's (see remove_stale_temporaries_in,
// which the constructor runs on the target's folder). While it is written by write() or
// by a library other than SQLite, the writer holds a lock on it, which other processes see.
//
// Two ways to fill it: write() streams bytes (the first call creates the file), or a
// library that writes by path (SQLite, the XLSX writer) is handed temp_path().
class FileReplacement {
public:
    enum class Mode {
        Replace,    // commit() replaces a file at the target
        CreateNew,  // commit() fails with target_exists() when the target exists
    };
    // `database`: the file is an SQLite database; side files SQLite keeps beside the
    // temporary file ("-journal", "-wal", "-shm") are removed with it, commit() refuses
    // while the temporary file still has a "-wal" or "-journal", and stale side files at
    // the target (of a replaced or vanished database) are removed after the rename.
    explicit FileReplacement(const QString& target, Mode mode = Mode::Replace, bool database = false);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // The path the file will have (a symbolic link at the target is followed).
    const QString& target() const { return _target; }
    // Another target before commit (a backup name taken in the meantime).
    void set_target(const QString& target);
    const QString& temp_path() const { return _temp; }

    // Creates the temporary file for write() now (the first write() does it otherwise), so
    // that an unwritable folder fails before any work is done.
    void open();
    // Creates the temporary file empty (with the permission bits of the file it replaces)
    // and closes it again, for a library that then writes it by temp_path().
    void create_empty();
    // Appends bytes; a short write goes on with the rest, a failed one throws.
    void write(const char* data, qint64 size);
    void write(const std::string& bytes) { write(bytes.data(), qint64(bytes.size())); }
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }

    // Flushes the temporary file to disk and renames it over the target. Throws
    // FileWriteError; the target is then unchanged and the temporary file removed
    // (except after target_exists() in CreateNew mode, where set_target() and another
    // commit() may follow).
    void commit();
    bool committed() const { return _committed; }

    // Removes the temporary file now (also done by the destructor).
    void discard();

private:
    [[noreturn]] void fail(int error, const QString& detail = QString());
    void open_stream();
    void close_stream();
    void release_lock();

    QString _target;
    QString _temp;
    Mode _mode;
    bool _database;
    int _fd = -1;
    int _lock_fd = -1;  // holds the lock while a library writes the file by its path
    bool _committed = false;
    int _target_mode = -1;  // permission bits of the file replaced, when there was one
};

// Removes the temporary files that a writer of this program left beside the database
// `db_path` when it was killed half-way (a backup, a restore, a save or a new database):
// ".{name}.kalvento-{random}.tmp" and ".{name}.{backup stamp}.bak.kalvento-{random}.tmp"
// (also without "kalvento-", as earlier versions named them) with their SQLite side files.
// A file is left alone while a writer may still be at work on it: one of this process, one
// that holds a lock on it, or one changed within the last `min_age` seconds. Gives the
// names removed.
QStringList remove_stale_temporaries(const QString& db_path, qint64 min_age = 600);
// The same for every temporary file of this program in `folder`, whatever its target
// (a dump, an export, a copy saved under a new name): only names with "kalvento-".
QStringList remove_stale_temporaries_in(const QString& folder, qint64 min_age = 600);

// A failure of writing or replacing a file. message() is German: "Die Datei „{name}“
// konnte nicht geschrieben werden:" and the reason (reason()) on the next line.
class FileWriteError : public KalventoError {
public:
    FileWriteError(const QString& message, const QString& reason, bool target_exists = false)
        : KalventoError(message), _reason(reason), _target_exists(target_exists)
    {
    }
    const QString& reason() const { return _reason; }
    // CreateNew mode: the target exists already.
    bool target_exists() const { return _target_exists; }

private:
    QString _reason;
    bool _target_exists;
};

// The German reason for an error number of the operating system, with the system's own
// text behind "(Original: …)"; for 0 an empty text.
QString file_error_reason(int error);

// The reason for a failure that a library reported in its own words (`detail`) while it
// wrote `path`: the system's error `error` when there is one, or a full disk when the
// folder of `path` has no room left; otherwise `detail` itself.
QString library_write_reason(const QString& path, int error, const QString& detail);

// The German message of a file that could not be written, for `path` and `reason`.
QString file_write_message(const QString& path, const QString& reason);

// Test seam: makes the file system appear to hold only `bytes` more bytes written
// through FileReplacement (by write() or, counted at commit(), by a library); beyond
// them writes fail with `error` (an errno value, default: disk full). bytes < 0 lifts
// the limit.
namespace file_replacement_testing {
void limit_space(qint64 bytes, int error = 28 /* ENOSPC */);
}
