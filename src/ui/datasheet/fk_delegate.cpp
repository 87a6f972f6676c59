#include "ui/datasheet/fk_delegate.h"

#include <QBrush>
#include <QComboBox>
#include <QMetaProperty>
#include <QPainter>
#include <QPen>

namespace {

// Item data of the combo entries: the option index, or one of these markers.
constexpr int NO_VALUE_ENTRY = -1;
constexpr int CURRENT_VALUE_ENTRY = -2;
// The entry that was current when the editor opened.
const char* const INITIAL_INDEX = "fk_initial_index";

// A cell text as a key: a whole number (sign, digits, blanks around) is looked up as
// that number, every other text as the text.
SqlValue key_of(const QString& text)
{
    qint64 n = 0;
    if (parse_int_text(text, &n)) return SqlValue(n);
    return SqlValue(text);
}

bool same_key(const SqlValue& a, const SqlValue& b)
{
    const FkKeyLess less;
    return !less(a, b) && !less(b, a);
}

// Background of a cell marked as a missing required field (the table model's colour).
const QColor MISSING_MARK(QStringLiteral("#FFCDD2"));
const QColor MISSING_BORDER(QStringLiteral("#C62828"));

}  // namespace

void CellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant background = index.data(Qt::BackgroundRole);
    const bool missing = background.canConvert<QBrush>() && background.value<QBrush>().color() == MISSING_MARK;
    if (!missing || !(option.state & QStyle::State_Selected)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The selection colour would hide the mark: the cell keeps it, framed in red.
    QStyleOptionViewItem marked(option);
    marked.palette.setColor(QPalette::Highlight, MISSING_MARK);
    marked.palette.setColor(QPalette::HighlightedText, QColor(QStringLiteral("#37474F")));
    QStyledItemDelegate::paint(painter, marked, index);
    painter->save();
    painter->setPen(QPen(MISSING_BORDER, 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option.rect.adjusted(1, 1, -1, -1));
    painter->restore();
}

CellDelegate::CommitScope::CommitScope(const CellDelegate& delegate, QWidget* editor, const QModelIndex& index)
    : _delegate(delegate)
{
    const QMetaProperty user = editor->metaObject()->userProperty();
    _delegate._committing = Commit{index, user.isValid() ? user.read(editor) : QVariant()};
}

void CellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    const CommitScope scope(*this, editor, index);
    QStyledItemDelegate::setModelData(editor, model, index);
}

FkComboDelegate::FkComboDelegate(DatabaseManager& db, const QString& ref_table, const QString& ref_col,
                                 const QString& fk_label_cols, QObject* parent)
    : CellDelegate(parent), _db(db), _ref_table(ref_table), _ref_col(ref_col), _fk_label_cols(fk_label_cols)
{
    _load_options();
}

void FkComboDelegate::_load_options()
{
    auto [options, map] = load_fk_options(_db, _ref_table, _ref_col, _fk_label_cols);
    _options = std::move(options);
    _display_map = std::move(map);
}

QString FkComboDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    if (!value.isValid() || value.isNull()) return QString();
    if (value.typeId() != QMetaType::QString) return CellDelegate::displayText(value, locale);
    const QString text = value.toString();
    const auto it = _display_map.find(key_of(text));
    return it != _display_map.end() ? it->second : text;
}

QWidget* FkComboDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* combo = new QComboBox(parent);
    combo->setEditable(false);
    combo->addItem(FK_NO_VALUE_TEXT, NO_VALUE_ENTRY);
    for (size_t i = 0; i < _options.size(); ++i) combo->addItem(_options[i].second, static_cast<int>(i));
    // A choice from the list is stored at once.
    auto* self = const_cast<FkComboDelegate*>(this);
    connect(combo, &QComboBox::activated, self, [self, combo](int) {
        emit self->commitData(combo);
        emit self->closeEditor(combo);
    });
    return combo;
}

void FkComboDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo) return;
    // Drop an entry for a value outside the list left from an earlier call.
    const int stale = combo->findData(CURRENT_VALUE_ENTRY);
    if (stale >= 0) combo->removeItem(stale);

    const QString edit = index.data(Qt::EditRole).toString();
    int current = 0;
    if (!edit.isEmpty()) {
        const SqlValue key = key_of(edit);
        for (size_t i = 0; i < _options.size(); ++i) {
            if (same_key(_options[i].first, key)) {
                current = static_cast<int>(i) + 1;
                break;
            }
        }
        if (current == 0) {
            // A key beyond the listed rows or without a referenced row: shown bare, so
            // that leaving the editor keeps it.
            combo->insertItem(1, edit, CURRENT_VALUE_ENTRY);
            current = 1;
        }
    }
    combo->setCurrentIndex(current);
    combo->setProperty(INITIAL_INDEX, current);
}

void FkComboDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo || !model) return;
    // No choice made: the stored value stays exactly as it is.
    if (combo->currentIndex() == combo->property(INITIAL_INDEX).toInt()) return;
    const int entry = combo->currentData().toInt();
    if (entry == CURRENT_VALUE_ENTRY) return;
    QVariant value;
    if (entry >= 0 && static_cast<size_t>(entry) < _options.size()) value = _options[static_cast<size_t>(entry)].first.to_qvariant();
    const CommitScope scope(*this, editor, index);
    model->setData(index, value, Qt::EditRole);
}
