/*
 * Builds the three teaching databases from SQL scripts held as string constants. create_sample_db
 * looks the key up in SAMPLE_DBS and creates the target folder. It prepares a replacement file
 * beside the target and opens a new DatabaseManager on that file. It then calls the sample's
 * create_fn, which passes its script to run_sample_script, and puts the file in place only after
 * the connection is closed. sample_db_script returns the same scripts by key on a separate path. A
 * new sample therefore needs an entry in SAMPLE_DBS, a create function and a branch there.
 */
#include "samples/factory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "database/connection.h"
#include "database/file_replacement.h"
#include "database/errors.h"
#include "database/sql_utils.h"
#include "database/sql_value.h"
#include "common/logging.h"

namespace {

// Logger for this file; create_sample_db logs each sample it writes at debug level.
const Logger log_samples("kalvento.samples.factory");

// School sample with classes, students, subjects and grades. Parent tables are created and filled
// first, so every foreign key already has its target when its row is inserted. The IDs written
// into the rows match the AUTOINCREMENT keys that a fresh table hands out from 1 in insert order;
// for example, the first student row gets SchülerID 1 and refers to class 1. Each of the eight
// students has three grades, 24 rows in all, and every grade lies within the CHECK range 1 to 6.
const char* const SCHOOL_SQL = R"SQL(PRAGMA foreign_keys = ON;

CREATE TABLE Klasse (
    KlasseID INTEGER PRIMARY KEY AUTOINCREMENT,
    Bezeichnung TEXT NOT NULL,
    Stufe INTEGER NOT NULL,
    Lehrer TEXT
);

CREATE TABLE Schüler (
    SchülerID INTEGER PRIMARY KEY AUTOINCREMENT,
    Vorname TEXT NOT NULL,
    Nachname TEXT NOT NULL,
    Geburtsdatum TEXT,
    KlasseID INTEGER REFERENCES Klasse(KlasseID)
);

CREATE TABLE Fach (
    FachID INTEGER PRIMARY KEY AUTOINCREMENT,
    Name TEXT NOT NULL,
    Kürzel TEXT NOT NULL
);

CREATE TABLE Note (
    NoteID INTEGER PRIMARY KEY AUTOINCREMENT,
    SchülerID INTEGER NOT NULL REFERENCES Schüler(SchülerID),
    FachID INTEGER NOT NULL REFERENCES Fach(FachID),
    Schuljahr TEXT NOT NULL,
    Note REAL NOT NULL CHECK(Note BETWEEN 1 AND 6)
);

INSERT INTO Klasse (Bezeichnung, Stufe, Lehrer) VALUES
    ('10a', 10, 'Frau Becker'),
    ('10b', 10, 'Herr Schneider'),
    ('11a', 11, 'Frau Wagner');

INSERT INTO Schüler (Vorname, Nachname, Geburtsdatum, KlasseID) VALUES
    ('Lena', 'Hoffmann', '2008-03-14', 1),
    ('Jonas', 'Krüger', '2008-07-02', 1),
    ('Mia', 'Schulz', '2008-11-23', 1),
    ('Paul', 'Neumann', '2008-01-30', 2),
    ('Emma', 'Zimmermann', '2008-09-08', 2),
    ('Luca', 'Braun', '2007-04-17', 3),
    ('Sophie', 'Hartmann', '2007-06-05', 3),
    ('Noah', 'Lange', '2007-12-19', 3);

INSERT INTO Fach (Name, Kürzel) VALUES
    ('Mathematik', 'M'),
    ('Deutsch', 'D'),
    ('Englisch', 'E'),
    ('Informatik', 'Inf'),
    ('Physik', 'Ph');

INSERT INTO Note (SchülerID, FachID, Schuljahr, Note) VALUES
    (1, 1, '2024/25', 2.0),
    (1, 2, '2024/25', 1.0),
    (1, 3, '2024/25', 2.0),
    (2, 1, '2024/25', 3.0),
    (2, 2, '2024/25', 4.0),
    (2, 4, '2024/25', 1.0),
    (3, 1, '2024/25', 4.0),
    (3, 3, '2024/25', 2.0),
    (3, 5, '2024/25', 3.0),
    (4, 1, '2024/25', 5.0),
    (4, 2, '2024/25', 3.0),
    (4, 3, '2024/25', 4.0),
    (5, 2, '2024/25', 2.0),
    (5, 3, '2024/25', 1.0),
    (5, 4, '2024/25', 2.0),
    (6, 1, '2024/25', 1.0),
    (6, 2, '2024/25', 3.0),
    (6, 5, '2024/25', 2.0),
    (7, 1, '2024/25', 2.0),
    (7, 3, '2024/25', 3.0),
    (7, 4, '2024/25', 1.0),
    (8, 1, '2024/25', 3.0),
    (8, 2, '2024/25', 5.0),
    (8, 5, '2024/25', 4.0);
)SQL";

// Library sample with authors, books, members and loans. Loans with a NULL return date are the
// open ones: three rows, for books 1, 5 and 6. Book 1 is lent twice and book 7 has no loan, which
// gives a LEFT JOIN a row without a match. ISBN is UNIQUE, so a repeated value would make the
// whole script fail.
const char* const LIBRARY_SQL = R"SQL(PRAGMA foreign_keys = ON;

CREATE TABLE Autor (
    AutorID INTEGER PRIMARY KEY AUTOINCREMENT,
    Vorname TEXT NOT NULL,
    Nachname TEXT NOT NULL,
    Land TEXT
);

CREATE TABLE Buch (
    BuchID INTEGER PRIMARY KEY AUTOINCREMENT,
    Titel TEXT NOT NULL,
    AutorID INTEGER REFERENCES Autor(AutorID),
    Erscheinungsjahr INTEGER,
    Genre TEXT,
    ISBN TEXT UNIQUE
);

CREATE TABLE Mitglied (
    MitgliedID INTEGER PRIMARY KEY AUTOINCREMENT,
    Vorname TEXT NOT NULL,
    Nachname TEXT NOT NULL,
    Email TEXT,
    Eintrittsdatum TEXT
);

CREATE TABLE Ausleihe (
    AusleiheID INTEGER PRIMARY KEY AUTOINCREMENT,
    BuchID INTEGER NOT NULL REFERENCES Buch(BuchID),
    MitgliedID INTEGER NOT NULL REFERENCES Mitglied(MitgliedID),
    Ausleihdatum TEXT NOT NULL,
    Rückgabedatum TEXT
);

INSERT INTO Autor (Vorname, Nachname, Land) VALUES
    ('Friedrich', 'Schiller', 'DE'),
    ('Franz', 'Kafka', 'CZ'),
    ('Thomas', 'Mann', 'DE'),
    ('Agatha', 'Christie', 'GB'),
    ('Hermann', 'Hesse', 'CH');

INSERT INTO Buch (Titel, AutorID, Erscheinungsjahr, Genre, ISBN) VALUES
    ('Die Räuber', 1, 1781, 'Drama', '978-3-15-000015-1'),
    ('Kabale und Liebe', 1, 1784, 'Drama', '978-3-15-000033-5'),
    ('Der Verbrecher aus verlorener Ehre', 1, 1786, 'Erzählung', '978-3-15-008776-3'),
    ('Der Process', 2, 1925, 'Roman', '978-3-596-90012-1'),
    ('Buddenbrooks', 3, 1901, 'Roman', '978-3-10-048170-2'),
    ('Mord im Orient-Express', 4, 1934, 'Krimi', '978-3-455-65014-3'),
    ('Das Glasperlenspiel', 5, 1943, 'Prosa', '978-3-518-36679-0');

INSERT INTO Mitglied (Vorname, Nachname, Email, Eintrittsdatum) VALUES
    ('Julia', 'Keller', 'julia.keller@example.org', '2021-03-15'),
    ('Tim', 'Vogel', 'tim.vogel@example.org', '2022-06-01'),
    ('Sara', 'Roth', 'sara.roth@example.org', '2023-09-12'),
    ('Max', 'Frank', 'max.frank@example.org', '2024-01-20');

INSERT INTO Ausleihe (BuchID, MitgliedID, Ausleihdatum, Rückgabedatum) VALUES
    (1, 1, '2025-01-07', '2025-01-21'),
    (2, 2, '2025-01-15', '2025-01-29'),
    (3, 3, '2025-02-03', '2025-02-17'),
    (4, 1, '2025-02-20', '2025-03-06'),
    (1, 2, '2025-03-10', NULL),
    (5, 3, '2025-03-18', NULL),
    (6, 4, '2025-04-02', NULL);
)SQL";

// Shop sample whose rows carry the cases named in its description. Customer 7 places no order,
// product 12 is never sold, product 4 has stock 0, order 4 is cancelled and category 6 has no
// product. Bestellposition keeps its own Einzelpreis, so a line can differ from the current
// product price: order 1 buys product 3 at 9.99 while Produkt lists 12.99. Product 10 is marked
// inactive yet appears in orders 5 and 8.
const char* const SHOP_SQL = R"SQL(PRAGMA foreign_keys = ON;

CREATE TABLE Kategorie (
    KategorieID INTEGER PRIMARY KEY AUTOINCREMENT,
    Kategoriename TEXT NOT NULL,
    Beschreibung TEXT
);

CREATE TABLE Produkt (
    ProduktID INTEGER PRIMARY KEY AUTOINCREMENT,
    KategorieID INTEGER REFERENCES Kategorie(KategorieID),
    Produktname TEXT NOT NULL,
    Einzelpreis REAL NOT NULL,
    Lagerbestand INTEGER NOT NULL DEFAULT 0,
    Aktiv TEXT NOT NULL DEFAULT 'Ja'
);

CREATE TABLE Kunde (
    KundeID INTEGER PRIMARY KEY AUTOINCREMENT,
    Vorname TEXT NOT NULL,
    Nachname TEXT NOT NULL,
    Stadt TEXT,
    Land TEXT NOT NULL DEFAULT 'DE',
    Anmeldedatum DATE,
    Kundengruppe TEXT NOT NULL DEFAULT 'Standard'
);

CREATE TABLE Bestellung (
    BestellungID INTEGER PRIMARY KEY AUTOINCREMENT,
    KundeID INTEGER NOT NULL REFERENCES Kunde(KundeID),
    Bestelldatum DATE NOT NULL,
    Status TEXT NOT NULL DEFAULT 'offen',
    Versandkosten REAL NOT NULL DEFAULT 0.00
);

CREATE TABLE Bestellposition (
    PositionID INTEGER PRIMARY KEY AUTOINCREMENT,
    BestellungID INTEGER NOT NULL REFERENCES Bestellung(BestellungID),
    ProduktID INTEGER NOT NULL REFERENCES Produkt(ProduktID),
    Anzahl INTEGER NOT NULL DEFAULT 1,
    Einzelpreis REAL NOT NULL
);

INSERT INTO Kategorie (Kategoriename, Beschreibung) VALUES
    ('Schreibwaren', 'Stifte, Blöcke und Papier'),
    ('Technik', 'Zubehör für Computer und Smartphone'),
    ('Haushalt', 'Praktisches für Küche und Wohnung'),
    ('Schule', 'Alles für den Schulalltag'),
    ('Freizeit', 'Spiel und Sport im Freien'),
    ('Saisonartikel', 'Wechselndes Angebot je nach Jahreszeit');

INSERT INTO Produkt (KategorieID, Produktname, Einzelpreis, Lagerbestand, Aktiv) VALUES
    (1, 'Kugelschreiber-Set', 4.99, 50, 'Ja'),
    (1, 'Notizblock A5', 2.99, 40, 'Ja'),
    (2, 'USB-Stick 32 GB', 12.99, 25, 'Ja'),
    (2, 'Bluetooth-Kopfhörer', 49.99, 0, 'Ja'),
    (2, 'Powerbank', 24.99, 2, 'Ja'),
    (3, 'Thermobecher', 14.99, 18, 'Ja'),
    (3, 'Schneidebrett Bambus', 9.99, 1, 'Ja'),
    (4, 'Schulrucksack', 39.99, 12, 'Ja'),
    (4, 'Taschenrechner', 17.99, 30, 'Ja'),
    (4, 'Zeichenblock A3', 5.49, 8, 'Nein'),
    (5, 'Springseil', 7.99, 22, 'Ja'),
    (5, 'Frisbee', 8.99, 15, 'Ja');

INSERT INTO Kunde (Vorname, Nachname, Stadt, Land, Anmeldedatum, Kundengruppe) VALUES
    ('Anna', 'Müller', 'München', 'DE', '2022-02-14', 'Standard'),
    ('Ben', 'Schmidt', 'Berlin', 'DE', '2022-05-03', 'Premium'),
    ('Clara', 'Fischer', 'Hamburg', 'DE', '2022-09-21', 'Standard'),
    ('David', 'Weber', 'München', 'DE', '2023-01-11', 'Premium'),
    ('Eva', 'Gruber', 'Wien', 'AT', '2023-04-27', 'Standard'),
    ('Felix', 'Becker', 'Berlin', 'DE', '2023-08-08', 'Premium'),
    ('Greta', 'Hoffmann', 'Hamburg', 'DE', '2023-11-30', 'Standard'),
    ('Hannes', 'Schulz', 'München', 'DE', '2024-02-12', 'Premium');

INSERT INTO Bestellung (KundeID, Bestelldatum, Status, Versandkosten) VALUES
    (1, '2024-01-10', 'versendet', 3.95),
    (2, '2024-01-24', 'versendet', 0.00),
    (3, '2024-02-05', 'versendet', 3.95),
    (4, '2024-02-19', 'storniert', 0.00),
    (8, '2024-03-01', 'versendet', 0.00),
    (5, '2024-03-15', 'versendet', 3.95),
    (1, '2024-04-02', 'versendet', 3.95),
    (6, '2024-04-18', 'versendet', 0.00),
    (2, '2024-05-06', 'versendet', 0.00),
    (8, '2024-05-27', 'offen', 0.00),
    (4, '2024-06-12', 'versendet', 0.00),
    (8, '2024-07-10', 'offen', 0.00);

INSERT INTO Bestellposition (BestellungID, ProduktID, Anzahl, Einzelpreis) VALUES
    (1, 3, 1, 9.99),
    (1, 4, 1, 45.99),
    (1, 1, 2, 4.99),
    (1, 2, 3, 2.99),
    (1, 9, 1, 17.99),
    (2, 6, 1, 14.99),
    (2, 7, 1, 9.99),
    (2, 11, 2, 7.99),
    (3, 3, 2, 9.99),
    (3, 5, 1, 24.99),
    (4, 8, 1, 39.99),
    (5, 10, 4, 5.49),
    (5, 2, 5, 2.99),
    (5, 9, 1, 17.99),
    (6, 1, 1, 4.99),
    (6, 6, 2, 14.99),
    (7, 5, 1, 24.99),
    (7, 11, 1, 7.99),
    (8, 8, 1, 39.99),
    (8, 9, 1, 17.99),
    (8, 10, 2, 5.49),
    (8, 2, 2, 2.99),
    (9, 3, 1, 12.99),
    (9, 7, 1, 9.99),
    (10, 1, 3, 4.99),
    (10, 6, 1, 14.99),
    (10, 11, 1, 7.99),
    (11, 5, 1, 24.99),
    (12, 8, 1, 39.99),
    (12, 2, 2, 2.99);
)SQL";

// Runs a script statement by statement in one transaction (a savepoint inside the caller's):
// a failure leaves no table of the sample behind.
void run_sample_script(DatabaseManager& db, const char* script)
{
    // Splitting happens before the transaction opens, so a script that cannot be split starts
    // nothing in the database. Its ValueError is passed on as DatabaseError, the error type the
    // header names for create_fn.
    QStringList statements;
    try {
        statements = split_sql_statements(QString::fromUtf8(script));
    } catch (const ValueError& e) {
        throw DatabaseError(e.message());
    }
    // If any statement throws, the loop stops and the commit below is never reached.
    Transaction tx = db.transaction();
    for (const QString& statement : statements)
        db.execute_internal(statement).close();
    tx.commit();
}

void create_school(DatabaseManager& db) { run_sample_script(db, SCHOOL_SQL); }
void create_library(DatabaseManager& db) { run_sample_script(db, LIBRARY_SQL); }
void create_shop(DatabaseManager& db) { run_sample_script(db, SHOP_SQL); }

}  // namespace

// The onlineshop description names cases that the rows of SHOP_SQL must keep having if either one
// is edited.
const std::vector<SampleDbInfo> SAMPLE_DBS = {
    {QStringLiteral("schule"), QStringLiteral("Schulverwaltung"),
     QStringLiteral("Schüler, Klassen, Fächer und Noten.\n"
                    "Geeignet für: Noten-Durchschnitt, Klassenvergleiche, Aggregatabfragen (MIN/MAX/AVG)."),
     QStringLiteral("🏫"), &create_school},
    {QStringLiteral("bibliothek"), QStringLiteral("Stadtbibliothek"),
     QStringLiteral("Bücher, Autoren, Mitglieder und Ausleihen.\n"
                    "Geeignet für: JOIN-Abfragen, offene Ausleihen filtern, Buchbestand nach Genre."),
     QStringLiteral("📚"), &create_library},
    {QStringLiteral("onlineshop"), QStringLiteral("Online-Shop"),
     QStringLiteral("5 Tabellen: Kategorie, Produkt, Kunde, Bestellung, Bestellposition.\n"
                    "n:m-Beziehung aufgelöst über Bestellposition.\n"
                    "Didaktische Fälle: Kunde ohne Bestellung, Produkt ohne Verkauf,\n"
                    "ausverkauftes Produkt, stornierte Bestellung, historischer Preis.\n"
                    "Geeignet für: JOIN, LEFT JOIN, GROUP BY, Umsatz, Lagerbestand."),
     QStringLiteral("🛒"), &create_shop},
};

// Linear search by exact key. The returned pointer points into SAMPLE_DBS, a namespace-scope
// constant, so it stays valid after the call.
const SampleDbInfo* find_sample_db(const QString& key)
{
    for (const SampleDbInfo& sample : SAMPLE_DBS)
        if (sample.key == key)
            return &sample;
    return nullptr;
}

// Maps keys to scripts with its own comparisons rather than through SAMPLE_DBS, so both must list
// the same keys.
QString sample_db_script(const QString& key)
{
    if (key == QLatin1String("schule"))
        return QString::fromUtf8(SCHOOL_SQL);
    if (key == QLatin1String("bibliothek"))
        return QString::fromUtf8(LIBRARY_SQL);
    if (key == QLatin1String("onlineshop"))
        return QString::fromUtf8(SHOP_SQL);
    return {};
}

void create_sample_db(const QString& key, const QString& target_path)
{
    // The key is checked before anything touches the file system, so an unknown key leaves the
    // disk untouched.
    const SampleDbInfo* sample = find_sample_db(key);
    if (!sample)
        throw ValueError(QStringLiteral("Unbekannte Vorlage: ") + py_repr(key));

    // QFileInfo resolves a relative target_path against the current directory; folder is the
    // target's parent.
    const QFileInfo target(target_path);
    const QString folder = target.absolutePath();
    // mkpath also returns true when the folder already exists, so only a folder that cannot be
    // made raises this error.
    if (!QDir().mkpath(folder))
        throw DatabaseError(QStringLiteral("Der Ordner konnte nicht angelegt werden:\n%1")
                                .arg(QDir::toNativeSeparators(folder)));

    log_samples.debug(QStringLiteral("creating sample '%1' at %2").arg(key, target.absoluteFilePath()));
    // Written whole beside the target, which it replaces (with the old file's side files)
    // only then: a failure leaves a file that was there as it was.
    FileReplacement file(target.absoluteFilePath(), FileReplacement::Mode::Replace, true);
    try {
        // A folder that takes no new file fails here with the file system's reason.
        file.open();
        // This happens before any SQL runs, so a failure to write beside the target is reported as
        // DatabaseError before a connection is opened.
        file.discard();
    } catch (const FileWriteError& e) {
        throw DatabaseError(e.message());
    }
    DatabaseManager db;
    // The database is made at the replacement's temporary path, not at the target. create sits
    // outside the try blocks, so its own errors pass through unchanged.
    db.create(file.temp_path());
    try {
        // On any exception the connection is closed first and the same exception is rethrown. The
        // commit below is then skipped, so the target is not replaced.
        sample->create_fn(db);
    } catch (...) {
        db.close();
        throw;
    }
    // Closing before commit means the connection has finished with the temporary file when it is
    // moved in place of the target.
    db.close();
    try {
        // A failure to put the file in place is reported as DatabaseError, like the earlier file
        // errors.
        file.commit();
    } catch (const FileWriteError& e) {
        throw DatabaseError(e.message());
    }
}
