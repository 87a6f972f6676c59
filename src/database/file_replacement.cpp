#include "database/file_replacement.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/file.h>
#endif

#ifdef _WIN32
#include <filesystem>
#include <io.h>
#else
#include <sys/statvfs.h>
#include <unistd.h>
#endif

#include "common/logging.h"

namespace {

const Logger log_files(QStringLiteral("kalvento.database.file_replacement"));

struct SpaceLimit {
    bool active = false;
    qint64 bytes = 0;
    int error = ENOSPC;
};
SpaceLimit space_limit;

QByteArray native(const QString& path) { return QFile::encodeName(QDir::toNativeSeparators(path)); }

#ifdef _WIN32
int sys_open_new(const QString& path) { return _wopen(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE); }
int sys_open_read(const QString& path) { return _wopen(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), _O_RDONLY | _O_BINARY); }
int sys_write(int fd, const char* data, qint64 n) { return _write(fd, data, unsigned(std::min<qint64>(n, 1 << 30))); }
int sys_sync(int fd) { return _commit(fd); }
int sys_close(int fd) { return _close(fd); }
#else
int sys_open_new(const QString& path) { return ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }
int sys_open_read(const QString& path) { return ::open(native(path).constData(), O_RDONLY | O_CLOEXEC); }
ssize_t sys_write(int fd, const char* data, qint64 n) { return ::write(fd, data, size_t(n)); }
int sys_sync(int fd) { return ::fsync(fd); }
int sys_close(int fd) { return ::close(fd); }
#endif

// Renames without replacing: 0, or -1 with errno (EEXIST when the target exists).
int rename_no_replace(const QString& from, const QString& to)
{
#ifdef _WIN32
    return _wrename(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                    reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()));
#else
    const QByteArray a = native(from), b = native(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
#endif
    // A hard link fails when the name is taken; file systems without links fall back to
    // a test and a rename.
    if (::link(a.constData(), b.constData()) == 0) {
        ::unlink(a.constData());
        return 0;
    }
    if (errno == EEXIST) return -1;
    struct stat st;
    if (::lstat(b.constData(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(a.constData(), b.constData());
#endif
}

int rename_replace(const QString& from, const QString& to)
{
#ifdef _WIN32
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdWString()), std::filesystem::path(to.toStdWString()), ec);
    if (ec) errno = ec.value();
    return ec ? -1 : 0;
#else
    return ::rename(native(from).constData(), native(to).constData());
#endif
}

void sync_folder(const QString& file)
{
#ifndef _WIN32
    const int fd = ::open(native(QFileInfo(file).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#else
    Q_UNUSED(file);
#endif
}

const char* const SIDE_SUFFIXES[] = {"-journal", "-wal", "-shm"};

// What marks this program's temporary files in any folder: ".{name}.kalvento-{random}.tmp".
const QString TEMP_MARK = QStringLiteral("kalvento-");

QString temp_name_for(const QString& target)
{
    QString name = QFileInfo(target).fileName();
    // Room for the dot, the mark, the random part and ".tmp" within the usual limit of 255 bytes.
    while (QFile::encodeName(name).size() > 200) name.chop(1);
    if (!name.isEmpty() && name.back().isHighSurrogate()) name.chop(1);
    const QString random = QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    return QStringLiteral(".%1.%2%3.tmp").arg(name, TEMP_MARK, random);
}

// A writer holds an advisory lock on its temporary file for as long as it works on it, so
// that another process sees it at work (the kernel drops the lock when the writer dies).
void lock_while_writing(int fd)
{
#ifndef _WIN32
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        log_files.debug(QStringLiteral("no lock on a temporary file: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
#else
    Q_UNUSED(fd);
#endif
}

// The temporary files of the FileReplacement objects alive in this process.
struct LiveTemps {
    QMutex mutex;
    QSet<QString> paths;
};
LiveTemps& live_temps()
{
    static LiveTemps live;
    return live;
}
void set_live(const QString& temp, bool live)
{
    LiveTemps& l = live_temps();
    const QMutexLocker lock(&l.mutex);
    if (live) l.paths.insert(temp);
    else l.paths.remove(temp);
}
bool is_live(const QString& temp)
{
    LiveTemps& l = live_temps();
    const QMutexLocker lock(&l.mutex);
    return l.paths.contains(temp);
}

// The inode numbers of the files on which any process holds a lock, as the kernel lists
// them; none when it has no such list (then only the age of a file speaks for it).
std::optional<QSet<quint64>> locked_inodes()
{
#ifdef __linux__
    // Read with read(2): the list names every lock by "major:minor:inode".
    const int fd = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    QByteArray text;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, qsizetype(n));
    ::close(fd);
    if (n < 0) return std::nullopt;
    QSet<quint64> inodes;
    for (const QByteArray& line : text.split('\n')) {
        for (const QByteArray& field : line.simplified().split(' ')) {
            if (field.count(':') != 2) continue;
            bool ok = false;
            const quint64 inode = field.mid(field.lastIndexOf(':') + 1).toULongLong(&ok);
            if (ok) inodes.insert(inode);
        }
    }
    return inodes;
#else
    return std::nullopt;
#endif
}

}  // namespace

namespace {

// Removes the files of `folder` that `own` matches, grouped by the name without the part
// that group `side` of the match captures (a temporary file with its SQLite side files),
// where no writer may still be at work on the group: one of this process, one that holds a
// lock on one of its files, one that changed one of them within the last `min_age` seconds.
QStringList remove_stale(const QDir& folder, const QString& filter, const QRegularExpression& own, int side,
                         qint64 min_age)
{
    // A writer's files as one group: the temporary file and its side files go together.
    QMap<QString, QFileInfoList> groups;
    for (const QFileInfo& f : folder.entryInfoList({filter}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const QRegularExpressionMatch m = own.match(f.fileName());
        if (!m.hasMatch() || f.isSymLink()) continue;
        QString temp = f.absoluteFilePath();
        temp.chop(m.capturedLength(side));
        groups[temp].append(f);
    }
    if (groups.isEmpty()) return {};
    const std::optional<QSet<quint64>> locked = locked_inodes();
    const QDateTime oldest_fresh = QDateTime::currentDateTimeUtc().addSecs(-min_age);
    QStringList removed;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        if (is_live(it.key())) continue;
        bool in_use = false;
        for (const QFileInfo& f : it.value()) {
            if (f.lastModified().toUTC() > oldest_fresh) in_use = true;
#ifndef _WIN32
            struct stat st;
            if (locked && ::stat(native(f.absoluteFilePath()).constData(), &st) == 0
                && locked->contains(quint64(st.st_ino)))
                in_use = true;
#endif
        }
        if (in_use) continue;
        for (const QFileInfo& f : it.value()) {
            if (QFile::remove(f.absoluteFilePath())) removed.append(f.fileName());
            else log_files.debug(QStringLiteral("stale %1 not removed").arg(f.absoluteFilePath()));
        }
    }
    if (!removed.isEmpty())
        log_files.info(QStringLiteral("stale temporary files removed in %1: %2")
                           .arg(folder.absolutePath(), removed.join(QStringLiteral(", "))));
    return removed;
}

}  // namespace

QStringList remove_stale_temporaries(const QString& db_path, qint64 min_age)
{
    const QFileInfo db(db_path);
    const QString name = db.fileName();
    // Names past temp_name_for's cut are not told apart from others: they stay.
    if (name.isEmpty() || QFile::encodeName(name).size() > 200) return {};
    static const QString stamp = QStringLiteral("[0-9]{8}_[0-9]{6}_[0-9]{6}");
    // Also the names without the mark, which earlier versions gave their temporary files.
    const QRegularExpression own(QStringLiteral("^\\.%1(\\.%2\\.bak)?\\.(?:%3)?[0-9a-f]{16}\\.tmp(-journal|-wal|-shm)?$")
                                     .arg(QRegularExpression::escape(name), stamp, TEMP_MARK));
    return remove_stale(db.absoluteDir(), QStringLiteral(".*.tmp*"), own, 2, min_age);
}

QStringList remove_stale_temporaries_in(const QString& folder, qint64 min_age)
{
    static const QRegularExpression own(QStringLiteral("^\\..+\\.%1[0-9a-f]{16}\\.tmp(-journal|-wal|-shm)?$").arg(TEMP_MARK),
                                        QRegularExpression::DotMatchesEverythingOption);
    const QDir dir(folder);
    if (!dir.exists()) return {};
    return remove_stale(dir, QStringLiteral("*.") + TEMP_MARK + QStringLiteral("*.tmp*"), own, 1, min_age);
}

namespace file_replacement_testing {
void limit_space(qint64 bytes, int error)
{
    space_limit.active = bytes >= 0;
    space_limit.bytes = bytes;
    space_limit.error = error;
}
}  // namespace file_replacement_testing

namespace {

QString german_reason(int error)
{
    QString german;
    switch (error) {
    case ENOSPC: german = QStringLiteral("Auf dem Datenträger ist nicht genug freier Speicherplatz."); break;
#ifdef EDQUOT
    case EDQUOT: german = QStringLiteral("Das Speicherkontingent auf dem Datenträger ist erschöpft."); break;
#endif
    case EROFS: german = QStringLiteral("Der Speicherort ist schreibgeschützt."); break;
    case EACCES:
    case EPERM: german = QStringLiteral("Keine Berechtigung, an diesem Ort zu schreiben."); break;
    case ENOENT:
    case ENOTDIR: german = QStringLiteral("Der Ordner existiert nicht."); break;
    case EISDIR: german = QStringLiteral("Unter diesem Namen gibt es bereits einen Ordner."); break;
    case EEXIST: german = QStringLiteral("Die Datei existiert bereits."); break;
    case EFBIG: german = QStringLiteral("Die Datei ist zu groß für dieses Dateisystem."); break;
    case ENAMETOOLONG: german = QStringLiteral("Der Dateiname ist zu lang."); break;
    case EIO: german = QStringLiteral("Beim Schreiben auf den Datenträger ist ein Ein-/Ausgabefehler aufgetreten."); break;
    case EBUSY:
    case ETXTBSY: german = QStringLiteral("Die Datei wird gerade von einem anderen Programm verwendet."); break;
    case EMFILE:
    case ENFILE: german = QStringLiteral("Es sind zu viele Dateien geöffnet."); break;
    default: german = QStringLiteral("Das Betriebssystem meldet einen Fehler (Nummer %1).").arg(error); break;
    }
    return german;
}

QString system_text(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

QString file_error_reason(int error)
{
    if (error == 0) return QString();
    return german_reason(error) + QStringLiteral("\n(Original: ") + system_text(error) + QLatin1Char(')');
}

QString library_write_reason(const QString& path, int error, const QString& detail)
{
#ifndef _WIN32
    // A library that cannot create its file may try it read-only next and leave the error
    // of that try: a folder that exists is then asked whether it takes a new file at all.
    const QString folder = QFileInfo(path).absolutePath();
    if ((error == ENOENT || error == ENOTDIR) && QFileInfo(folder).isDir()) {
        error = ::access(native(folder).constData(), W_OK) == 0 ? 0 : errno;
    }
#endif
    switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
    case EIO:
    case EROFS:
    case EACCES:
    case EPERM:
    case ENOENT:
        return german_reason(error) + QStringLiteral("\n(Original: ") + system_text(error)
               + (detail.isEmpty() ? QString() : QStringLiteral("; ") + detail) + QLatin1Char(')');
    default: break;
    }
#ifndef _WIN32
    struct statvfs fs;
    if (::statvfs(native(QFileInfo(path).absolutePath()).constData(), &fs) == 0
        && qint64(fs.f_bavail) * qint64(fs.f_frsize) < 64 * 1024)
        return QStringLiteral("Auf dem Datenträger ist nicht genug freier Speicherplatz.\n(Original: %1)").arg(detail);
#endif
    return detail;
}

QString file_write_message(const QString& path, const QString& reason)
{
    return QStringLiteral("Die Datei „%1“ konnte nicht geschrieben werden:\n%2").arg(QDir::toNativeSeparators(path), reason);
}

FileReplacement::FileReplacement(const QString& target, Mode mode, bool database) : _mode(mode), _database(database)
{
    set_target(target);
    // What killed writers left in this folder goes with the next write into it.
    remove_stale_temporaries_in(QFileInfo(_temp).absolutePath());
}

FileReplacement::~FileReplacement()
{
    if (!_committed) discard();
    release_lock();
    set_live(_temp, false);
}

void FileReplacement::release_lock()
{
    if (_lock_fd < 0) return;
    sys_close(_lock_fd);
    _lock_fd = -1;
}

void FileReplacement::set_target(const QString& target)
{
    QFileInfo info(target);
    // A link stays a link: the file it points to is what gets replaced.
    if (info.isSymLink() && !info.symLinkTarget().isEmpty()) info = QFileInfo(info.symLinkTarget());
    _target = info.absoluteFilePath();
    _target_mode = -1;
#ifndef _WIN32
    struct stat st;
    if (::stat(native(_target).constData(), &st) == 0 && S_ISREG(st.st_mode)) _target_mode = int(st.st_mode & 07777);
#endif
    if (_temp.isEmpty()) {
        _temp = info.absoluteDir().filePath(temp_name_for(_target));
        set_live(_temp, true);
    }
}

void FileReplacement::fail(int error, const QString& detail)
{
    const QString reason = detail.isEmpty() ? file_error_reason(error) : detail;
    const QString message = file_write_message(_target, reason);
    log_files.debug(QStringLiteral("writing %1 failed: %2").arg(_target, reason));
    discard();
    throw FileWriteError(message, reason);
}

void FileReplacement::open_stream()
{
    if (_fd >= 0) return;
    _fd = sys_open_new(_temp);
    if (_fd < 0) fail(errno);
    lock_while_writing(_fd);
#ifndef _WIN32
    if (_target_mode >= 0) ::fchmod(_fd, mode_t(_target_mode));
#endif
}

void FileReplacement::close_stream()
{
    if (_fd < 0) return;
    const int fd = _fd;
    _fd = -1;
    if (sys_close(fd) != 0) fail(errno);
}

void FileReplacement::open() { open_stream(); }

void FileReplacement::create_empty()
{
    open_stream();
    if (_database) {
        // Nothing but SQLite keeps a descriptor of a database file open.
        close_stream();
        return;
    }
    // The descriptor holds the lock while the library writes the file by its path (into the
    // same file: opening it for writing empties it in place).
    _lock_fd = std::exchange(_fd, -1);
}

void FileReplacement::write(const char* data, qint64 size)
{
    open_stream();
    while (size > 0) {
        qint64 chunk = size;
        if (space_limit.active) {
            if (space_limit.bytes <= 0) fail(space_limit.error);
            chunk = std::min(chunk, space_limit.bytes);
        }
        const auto n = sys_write(_fd, data, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        if (n == 0) fail(EIO);
        if (space_limit.active) space_limit.bytes -= n;
        data += n;
        size -= n;
    }
}

void FileReplacement::commit()
{
    if (_committed) return;
    if (_fd >= 0) {
        if (sys_sync(_fd) != 0) fail(errno);
        close_stream();
    } else {
        if (!QFileInfo::exists(_temp)) {
            // Nothing written and no library made the file: an empty file.
            open_stream();
            close_stream();
        }
        const qint64 size = QFileInfo(_temp).size();
        if (space_limit.active) {
            if (size > space_limit.bytes) {
                space_limit.bytes = 0;
                fail(space_limit.error);
            }
            space_limit.bytes -= size;
        }
        const int fd = sys_open_read(_temp);
        if (fd < 0) fail(errno);
        const int synced = sys_sync(fd);
        const int sync_error = errno;
        sys_close(fd);
        if (synced != 0 && sync_error != EINVAL) fail(sync_error);
#ifndef _WIN32
        if (_target_mode >= 0) ::chmod(native(_temp).constData(), mode_t(_target_mode));
#endif
    }
    if (_database) {
        for (const char* suffix : {"-wal", "-journal"})
            if (QFileInfo::exists(_temp + QLatin1String(suffix)))
                fail(0, QStringLiteral("Die Datenbank wurde nicht vollständig abgeschlossen (die Datei „%1“ liegt noch "
                                       "neben ihr).")
                            .arg(QFileInfo(_temp + QLatin1String(suffix)).fileName()));
    }
    release_lock();
    if (_mode == Mode::CreateNew) {
        if (rename_no_replace(_temp, _target) != 0) {
            const int error = errno;
            if (error == EEXIST) {
                const QString reason = file_error_reason(EEXIST);
                throw FileWriteError(file_write_message(_target, reason), reason, true);
            }
            fail(error);
        }
    } else if (rename_replace(_temp, _target) != 0) {
        fail(errno);
    }
    _committed = true;
    sync_folder(_target);
    if (_database) {
        // Side files of a replaced or vanished database would be applied to the new one.
        for (const char* suffix : SIDE_SUFFIXES) QFile::remove(_target + QLatin1String(suffix));
    }
}

void FileReplacement::discard()
{
    if (_fd >= 0) {
        sys_close(_fd);
        _fd = -1;
    }
    release_lock();
    if (_committed || _temp.isEmpty()) return;
    QFile::remove(_temp);
    if (_database)
        for (const char* suffix : SIDE_SUFFIXES) QFile::remove(_temp + QLatin1String(suffix));
}
