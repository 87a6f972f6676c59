#pragma once
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstddef>
#include <variant>

// One SQLite value: null, integer, real, text or blob. NULL and '' stay apart.
class SqlValue {
public:
    enum class Type { Null, Integer, Real, Text, Blob };

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    SqlValue(int v) : _value(static_cast<qint64>(v)) {}
    SqlValue(long v) : _value(static_cast<qint64>(v)) {}
    SqlValue(long long v) : _value(static_cast<qint64>(v)) {}
    SqlValue(unsigned v) : _value(static_cast<qint64>(v)) {}
    SqlValue(double v) : _value(v) {}
    SqlValue(const QString& v) : _value(v) {}
    SqlValue(const char* v) : _value(QString::fromUtf8(v)) {}
    // A QByteArray is always a blob.
    SqlValue(const QByteArray& v) : _value(v) {}

    Type type() const { return static_cast<Type>(_value.index()); }
    bool is_null() const { return type() == Type::Null; }
    bool is_integer() const { return type() == Type::Integer; }
    bool is_real() const { return type() == Type::Real; }
    bool is_number() const { return is_integer() || is_real(); }
    bool is_text() const { return type() == Type::Text; }
    bool is_blob() const { return type() == Type::Blob; }

    // Plain accessors; a value of another type converts as SQLite would roughly do.
    qint64 to_int() const;
    double to_double() const;
    // The text form of the value (see value_text); empty for NULL.
    QString to_text() const;
    QByteArray to_blob() const;

    QVariant to_qvariant() const;
    // QVariant() / null → NULL; bool/int types → integer; float types → real;
    // QByteArray → blob; everything else → its string form.
    static SqlValue from_qvariant(const QVariant& v);

    bool operator==(const SqlValue& o) const { return _value == o._value; }
    bool operator!=(const SqlValue& o) const { return !(_value == o._value); }

    const std::variant<std::monostate, qint64, double, QString, QByteArray>& raw() const { return _value; }

private:
    std::variant<std::monostate, qint64, double, QString, QByteArray> _value;
};

// Shortest decimal text that reads back as the same double: ".0" on whole values,
// exponent form ("1e+16", "1e-05") from 1e16 up and below 1e-4; "nan", "inf", "-inf".
QString real_text(double d);

// Text form of a value in grids and exports: text unchanged, integer in decimal digits,
// real by real_text, blob as b'..' (bytes repr), NULL as the empty text.
QString value_text(const SqlValue& v);

// Fixed-point text of `v` rounded to `digits` places, ties to even on the exact binary
// value; without decimals for `digits` <= 0 (negative: to tens, hundreds, …).
QString display_rounded_text(double v, int digits);

// A text quoted the way messages show values: 'abc', "O'Brien", with backslash escapes.
QString py_repr(const QString& s);
// Bytes written as b'...' with \xNN escapes.
QString py_bytes_repr(const QByteArray& b);

// Strict locale-free number parsing helpers (whole text, surrounding blanks allowed).
bool parse_int_text(const QString& s, qint64* out);
bool parse_real_text(const QString& s, double* out);
