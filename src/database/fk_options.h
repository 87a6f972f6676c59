#pragma once
#include <QString>
#include <QStringList>
#include <map>
#include <utility>
#include <vector>

#include "database/sql_value.h"

class DatabaseManager;

// Orders key values so that integers and reals compare numerically, texts as texts, and a
// text never equals a number (NULL < numbers < texts < blobs).
struct FkKeyLess {
    bool operator()(const SqlValue& a, const SqlValue& b) const;
};

using FkOption = std::pair<SqlValue, QString>;   // key value, display text
using FkDisplayMap = std::map<SqlValue, QString, FkKeyLess>;

// Pick-list entries of a foreign key: at most 1000 rows of the referenced table, each as
// its key and "key – label". An empty ref_col stands for the referenced table's primary
// key (a key written REFERENCES "p" without a column). Never fails: any failure gives two
// empty results.
std::pair<std::vector<FkOption>, FkDisplayMap> load_fk_options(DatabaseManager& db, const QString& ref_table,
                                                               const QString& ref_col,
                                                               const QString& fk_label_cols = QString());

// The stored form of a key's display columns: names joined by ", ". A name that holds a
// comma or a double quote, or starts or ends with a blank, is written in double quotes
// (inner ones doubled); plain names stay as older files hold them.
QString join_fk_label_cols(const QStringList& names);
// The names of the stored form, in order, trimmed, empty ones dropped; reads both forms.
QStringList split_fk_label_cols(const QString& stored);
