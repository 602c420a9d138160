/*
 * Draws the lines of a sort input as a grid with one column per byte, lets the user choose the key
 * column with mouse or keyboard, and puts the choice into words. SortPreviewWindow::SetPreview
 * fills its labels and hands the lines to KeyPreview, whose scroll ranges, painting and
 * description derive from the preview, the current row and the key column. A choice by the user
 * runs through Pick, which updates that state and then emits columnPicked; the description reaches
 * the window's status label through descriptionChanged. Columns count from 1, with 0 for no key,
 * while rows count from 0.
 */
#include "ui/key_preview.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/dialog.h"
#include "framework/help.h"
#include "pipeline/encoding.h"
#include "report/names.h"
#include "report/strings.h"
#include "tools/checks.h"

namespace velta::ui {

namespace {

using tools::InputPreview;
using tools::KeyColumns;
using tools::PreviewCell;
using tools::PreviewLine;

// The size is passed along, so a NUL character inside the text does not end it.
QString Text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
QString Load(unsigned id) { return Text(report::LoadString(id)); }
QString Format(unsigned id, const std::string& a1, const std::string& a2 = {}) {
    return Text(report::FormatMessage(id, a1, a2));
}

// Two digits per byte, separated by spaces: the bytes 0D and 0A give "0D 0A". The loop variable is
// unsigned so that a byte from 80 up is not sign-extended when it is passed to snprintf.
std::string Hex(std::string_view bytes) {
    std::string out;
    // Fits the longest piece: a space, two digits and the terminator.
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, out.empty() ? "%02X" : " %02X", c);
        out += b;
    }
    return out;
}

// The lines' rows shown when there are fewer, so that the window keeps a
// useful size.
constexpr int kMinRows = 8;
// The columns the window is made wide enough for.
constexpr int kShownColumns = 72;

// A character that would move or join its neighbours (a format character,
// a mark that combines, an unassigned code point) is drawn as a control.
bool Drawable(const QString& s) {
    // One character of a listed category makes the whole string undrawable; an empty string
    // passes.
    for (QChar c : s) {
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_NotAssigned:
        case QChar::Other_PrivateUse:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph: return false;
        default: break;
        }
    }
    return true;
}

// The key's first character as the description names it.
std::string CellName(const PreviewCell& cell, const std::string& bytes) {
    // A cell's column is a byte position counted from 1, hence the minus one in the substr calls:
    // a cell at column 5 of length 2 covers bytes[4] and bytes[5]. Spaces, tabs, controls and
    // undecoded bytes get words or hex digits, since they would not show in a sentence.
    switch (cell.kind) {
    case PreviewCell::Kind::Text:
        return cell.text == " " ? report::LoadString(report::IDS_PREVIEW_SPACE) : cell.text;
    case PreviewCell::Kind::Tab: return report::LoadString(report::IDS_PREVIEW_TAB);
    case PreviewCell::Kind::Control:
        return report::FormatMessage(report::IDS_PREVIEW_CONTROL, Hex(bytes.substr(cell.column - 1, cell.length)));
    case PreviewCell::Kind::Bytes:
        return report::FormatMessage(report::IDS_PREVIEW_BYTES, Hex(bytes.substr(cell.column - 1, cell.length)));
    }
    return {};
}

}  // namespace

KeyPreview::KeyPreview(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // pointSizeF is -1 for a font whose size was set in pixels; the system's fixed font then keeps
    // its own size.
    if (parent) fixed.setPointSizeF(parent->font().pointSizeF() > 0 ? parent->font().pointSizeF() : fixed.pointSizeF());
    setFont(fixed);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setAccessibleName(Load(report::IDS_PREVIEW_TITLE));
    // Has to follow setFont, as the sizes come from font(), and to precede any use of the columns:
    // ColumnAtX divides by cellWidth_.
    Measure();
    // A signal sent from here reaches nobody, since no one can have connected yet; whoever shows
    // the text must read Description() once after connecting.
    UpdateDescription();
}

// Derives the pixel sizes of the grid from the current font. cellWidth_ is the largest of three
// needs: with an M of 8 pixels, a full-width character of 17 and a small "FF" of 9, they are 8, 9
// (half of 17, rounded up) and 10, so a cell is 10 wide.
void KeyPreview::Measure() {
    const QFontMetrics fm(font());
    QFont small = font();
    // About half the height of the normal font, but never below 6 pixels: a height of 18 gives 9,
    // a height of 10 gives 6 instead of 5. PaintRuler and PaintLine repeat this formula and must
    // stay in step with it, or digits no longer fit the cells and ruler measured here.
    small.setPixelSize(std::max(6, fm.height() * 11 / 20));
    const QFontMetrics sm(small);
    // One byte is half a full-width character, and room for the two digits
    // of a byte shown as it is.
    cellWidth_ = std::max({fm.horizontalAdvance(QLatin1Char('M')),
                           static_cast<int>(std::ceil(fm.horizontalAdvance(QChar(0x6F22)) / 2.0)),
                           sm.horizontalAdvance(QStringLiteral("FF")) + 1});
    lineHeight_ = fm.height() + 2;
    // The numbers stand above, the ticks below: what remains under the number row is the tick room
    // that PaintRuler works out again.
    rulerHeight_ = sm.height() + fm.height() / 2 + 3;
    pad_ = std::max(2, cellWidth_ / 2);
}

// The scroll ranges are multiples of the cell and line sizes, so they are set anew after Measure.
void KeyPreview::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        Measure();
        UpdateScrollBars();
    }
    QAbstractScrollArea::changeEvent(event);
}

// Replaces the lines and goes back to the first row and the left edge. The key column is kept, so
// the same column can be judged in another input.
void KeyPreview::SetPreview(tools::InputPreview preview) {
    preview_ = std::move(preview);
    // Must be reset before UpdateDescription, which reads the line at current_: the old row may
    // lie beyond the end of a shorter preview.
    current_ = 0;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    UpdateScrollBars();
    UpdateDescription();
    viewport()->update();
}

void KeyPreview::SetKeyColumn(unsigned column) {
    // A column past the limit counts as no key here, whereas Pick moves it to the nearest allowed
    // one.
    if (column > tools::kMaxKeyColumn) column = 0;
    if (column == keyColumn_) return;
    keyColumn_ = column;
    // Ranges come first, because a scroll bar clamps its value to its range. With lines of at most
    // 80 bytes and a key at column 200, the content grows to 201 columns; without that,
    // EnsureVisible could not reach the key.
    UpdateScrollBars();
    // The line -1 leaves the vertical position as it is.
    if (keyColumn_ != 0 && HasLines()) EnsureVisible(-1, keyColumn_, 1);
    UpdateDescription();
    viewport()->update();
}

void KeyPreview::SetCurrentLine(int line) {
    if (!HasLines()) return;
    // Lets the Up and Down keys pass current_ - 1 or current_ + 1 unchecked: at the first row, -1
    // becomes 0, equals the current row and nothing happens.
    line = std::clamp(line, 0, static_cast<int>(preview_.lines.size()) - 1);
    if (line == current_) return;
    current_ = line;
    // Without a key column the view goes to column 1, as EnsureVisible expects columns from 1.
    EnsureVisible(current_, std::max(1u, keyColumn_), 1);
    UpdateDescription();
    viewport()->update();
}

// The bytes of the line that the key takes, as tools::KeyOf decides. The painting and the
// description both ask here, so they agree; both take a length of 0 as no key in this line.
KeyColumns KeyPreview::HighlightedColumns(int line) const {
    if (!HasLines() || line < 0 || line >= static_cast<int>(preview_.lines.size())) return {};
    return tools::KeyOf(preview_.lines[static_cast<std::size_t>(line)], keyColumn_);
}

// Index of the character that the key column cuts into, or -1 when the key starts on a cell's
// first byte or on no cell. For a two-byte cell at column 5, key column 6 gives that cell and key
// column 5 gives -1.
int KeyPreview::SplitCell(int line) const {
    if (!HasLines() || keyColumn_ == 0 || line < 0 || line >= static_cast<int>(preview_.lines.size())) return -1;
    const PreviewLine& l = preview_.lines[static_cast<std::size_t>(line)];
    const int cell = tools::CellAt(l, keyColumn_);
    if (cell < 0 || l.cells[static_cast<std::size_t>(cell)].column == keyColumn_) return -1;
    return cell;
}

QString KeyPreview::Description() const { return description_; }

// Puts the present state into one text. It has to run after each change of the preview, the
// current row or the key column, since the status label, the accessible description and the
// message drawn when there are no lines all take the result.
void KeyPreview::UpdateDescription() {
    QString text;
    const std::string name = report::DisplayName(preview_.name);
    switch (preview_.state) {
    case InputPreview::State::NoName: text = Load(report::IDS_PREVIEW_NO_NAME); break;
    case InputPreview::State::Missing: text = Format(report::IDS_PREVIEW_MISSING, name); break;
    // Without an error code to explain, the cause given is that the name is no regular file.
    case InputPreview::State::Unreadable:
        text = Format(report::IDS_PREVIEW_UNREADABLE, name,
                      preview_.error ? report::CauseText(preview_.error) : report::LoadString(report::IDS_CAUSE_NOT_REGULAR));
        break;
    case InputPreview::State::Empty: text = Format(report::IDS_PREVIEW_EMPTY, name); break;
    case InputPreview::State::Lines: {
        if (keyColumn_ == 0) {
            text = Load(report::IDS_PREVIEW_NO_COLUMN);
            break;
        }
        text = Format(report::IDS_PREVIEW_KEY, std::to_string(keyColumn_));
        // Reads without a check: the state Lines requires at least one line and a current_ within
        // them.
        const PreviewLine& line = preview_.lines[static_cast<std::size_t>(current_)];
        const std::string number = std::to_string(current_ + 1);
        const int cell = tools::CellAt(line, keyColumn_);
        text += QLatin1Char(' ');
        // Either the key takes no bytes of this line or no cell stands at its column. The test of
        // cell also guards the index used below.
        if (HighlightedColumns(current_).length == 0 || cell < 0) {
            text += Format(report::IDS_PREVIEW_KEY_EMPTY, number);
        } else {
            const PreviewCell& c = line.cells[static_cast<std::size_t>(cell)];
            const std::string shown = CellName(c, line.bytes);
            // Inside a character the text tells which of its bytes the key starts at: for a cell
            // at column 5 and key column 6 that is 6 - 5 + 1, the second.
            if (c.column == keyColumn_)
                text += Format(report::IDS_PREVIEW_KEY_AT, number, shown);
            else
                text += Format(report::IDS_PREVIEW_KEY_INSIDE, number,
                               report::FormatMessage(report::IDS_PREVIEW_BYTE_OF, shown,
                                                     std::to_string(keyColumn_ - c.column + 1)));
        }
        break;
    }
    }
    // An unchanged text sends no signal, so listeners hear of real changes only. The new text is
    // stored before the signal goes out, so a slot that calls Description() gets it.
    if (text == description_) return;
    description_ = text;
    setAccessibleDescription(text);
    Q_EMIT descriptionChanged(text);
}

unsigned KeyPreview::ContentColumns() const {
    unsigned columns = 0;
    // The extra column holds the mark for the line feed or the cut that PaintLine draws after the
    // last byte.
    for (const PreviewLine& l : preview_.lines) columns = std::max(columns, static_cast<unsigned>(l.bytes.size()) + 1);
    // Room for the key column, wherever it stands, and a column after it.
    return std::max(columns, keyColumn_) + 1;
}

// Fits both ranges to the content and the viewport; needed after any change of the lines, the key
// column, the font or the viewport's size. The ruler does not scroll vertically, so its height is
// taken off the visible part. A content smaller than the view gives a range of 0.
void KeyPreview::UpdateScrollBars() {
    const int width = 2 * pad_ + static_cast<int>(ContentColumns()) * cellWidth_;
    const int height = static_cast<int>(preview_.lines.size()) * lineHeight_ + pad_;
    const QSize view = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, width - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    horizontalScrollBar()->setSingleStep(cellWidth_);
    verticalScrollBar()->setRange(0, std::max(0, height - (view.height() - rulerHeight_)));
    verticalScrollBar()->setPageStep(std::max(lineHeight_, view.height() - rulerHeight_));
    verticalScrollBar()->setSingleStep(lineHeight_);
}

void KeyPreview::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

// Left edge of a column in viewport coordinates; the column must be at least 1, as the unsigned
// subtraction would wrap at 0. With a pad of 5, cells of 10 and a scroll value of 20, column 4
// starts at 5 + 30 - 20 = 15.
int KeyPreview::ColumnX(unsigned column) const {
    return pad_ + static_cast<int>(column - 1) * cellWidth_ - horizontalScrollBar()->value();
}

int KeyPreview::LineY(int line) const { return rulerHeight_ + line * lineHeight_ - verticalScrollBar()->value(); }

// The inverse of ColumnX: with the same numbers, x = 15 gives an offset of 30 and column 30 / 10 +
// 1 = 4. Positions left of the first column count as column 1, those far right as the last allowed
// column.
unsigned KeyPreview::ColumnAtX(int x) const {
    const int offset = x + horizontalScrollBar()->value() - pad_;
    // Tested before the cast, which would turn a negative offset into a huge column.
    if (offset < 0) return 1;
    return std::min(static_cast<unsigned>(offset / cellWidth_) + 1, tools::kMaxKeyColumn);
}

// Scrolls no further than needed to show the columns and, unless `line` is negative, the row.
// Positions here are those of the content, without the scroll values.
void KeyPreview::EnsureVisible(int line, unsigned firstColumn, unsigned columns) {
    QScrollBar* h = horizontalScrollBar();
    const int left = pad_ + static_cast<int>(firstColumn - 1) * cellWidth_;
    const int right = left + static_cast<int>(columns) * cellWidth_;
    const int width = viewport()->width();
    // With a pad of 5, cells of 10, a view of 200 and no scrolling, column 30 spans 295 to 305;
    // the value becomes min(290, 110) = 110, which brings its right edge and the pad into view.
    // The minimum lets the left edge win when the columns are wider than the view.
    if (left - pad_ < h->value())
        h->setValue(left - pad_);
    else if (right + pad_ > h->value() + width)
        h->setValue(std::min(left - pad_, right + pad_ - width));
    if (line < 0) return;
    QScrollBar* v = verticalScrollBar();
    const int top = line * lineHeight_;
    const int rows = viewport()->height() - rulerHeight_;
    if (top < v->value())
        v->setValue(top);
    else if (top + lineHeight_ > v->value() + rows)
        v->setValue(top + lineHeight_ - rows);
}

// Rectangle, in viewport coordinates, of the whole cell that covers the column, or of a single
// column where no cell stands. A line or column that does not exist gives an empty rectangle.
QRect KeyPreview::CharacterRect(int line, unsigned column) {
    if (!HasLines() || line < 0 || line >= static_cast<int>(preview_.lines.size()) || column < 1) return {};
    const PreviewLine& l = preview_.lines[static_cast<std::size_t>(line)];
    const int cell = tools::CellAt(l, column);
    unsigned first = column, columns = 1;
    if (cell >= 0) {
        first = l.cells[static_cast<std::size_t>(cell)].column;
        columns = l.cells[static_cast<std::size_t>(cell)].length;
    }
    // Must come before the rectangle is worked out, since ColumnX and LineY depend on the scroll
    // values it may change.
    EnsureVisible(line, first, columns);
    return QRect(ColumnX(first), LineY(line), static_cast<int>(columns) * cellWidth_, lineHeight_);
}

QSize KeyPreview::sizeHint() const {
    // Few lines still get kMinRows rows, and the height stops growing at kPreviewLines; beyond the
    // window's height the rows scroll.
    const int rows = std::clamp(static_cast<int>(preview_.lines.size()), kMinRows, static_cast<int>(tools::kPreviewLines));
    const int frame = 2 * frameWidth();
    return {2 * pad_ + kShownColumns * cellWidth_ + frame + verticalScrollBar()->sizeHint().width(),
            rulerHeight_ + rows * lineHeight_ + pad_ + frame + horizontalScrollBar()->sizeHint().height()};
}

QSize KeyPreview::minimumSizeHint() const {
    return {2 * pad_ + 20 * cellWidth_, rulerHeight_ + 3 * lineHeight_ + 2 * frameWidth()};
}

// The way of a choice made by the user. Unlike SetKeyColumn it emits columnPicked, even when the
// column stays the same, so a listener that answers with SetKeyColumn starts no loop.
void KeyPreview::Pick(unsigned column) {
    column = std::clamp(column, tools::kMinKeyColumn, tools::kMaxKeyColumn);
    SetKeyColumn(column);
    // SetKeyColumn scrolls only when the column changes, and never vertically; this also brings
    // back a key or current row that was scrolled out of view.
    EnsureVisible(current_, column, 1);
    Q_EMIT columnPicked(column);
}

void KeyPreview::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !HasLines()) return QAbstractScrollArea::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    const QPoint at = event->position().toPoint();
    const unsigned column = ColumnAtX(at.x());
    // The ruler gives the exact byte column, even inside a character; a click on a line goes
    // through tools::PickColumn with that line's cells.
    if (at.y() < rulerHeight_) return Pick(column);
    // With a ruler of 30, lines of 20 and no scrolling, y = 75 gives 45 / 20 = 2, the third line.
    const int line = (at.y() - rulerHeight_ + verticalScrollBar()->value()) / lineHeight_;
    if (line >= static_cast<int>(preview_.lines.size())) return Pick(column);
    // Set before Pick, so that scrolling and description already use the clicked row.
    current_ = line;
    Pick(tools::PickColumn(preview_.lines[static_cast<std::size_t>(line)], column));
    // Needed when the clicked column was the key already: SetKeyColumn then returns before it
    // renews the description, though the row may be another.
    UpdateDescription();
}

void KeyPreview::keyPressEvent(QKeyEvent* event) {
    if (!HasLines()) return QAbstractScrollArea::keyPressEvent(event);
    const PreviewLine& line = preview_.lines[static_cast<std::size_t>(current_)];
    const unsigned from = std::max(1u, keyColumn_);
    // With Ctrl the arrows move by one byte and may stop inside a character; without it they move
    // as tools::NextColumn and tools::PreviousColumn find the cells of the current line.
    const bool byte = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Right:
        // With no key yet, the plain arrow starts at column 1, while Ctrl counts on from 1 and
        // gives 2.
        Pick(byte ? std::min(from + 1, tools::kMaxKeyColumn) : keyColumn_ == 0 ? 1 : tools::NextColumn(line, from));
        return;
    case Qt::Key_Left:
        // `from` is at least 1, so the subtraction cannot wrap; the 0 it may give is raised to 1.
        Pick(byte ? std::max(from - 1, 1u) : keyColumn_ == 0 ? 1 : tools::PreviousColumn(line, from));
        return;
    case Qt::Key_Home: Pick(1); return;
    // The last byte's column equals the line's size; an empty line has no last byte and gives
    // column 1.
    case Qt::Key_End: Pick(line.bytes.empty() ? 1 : tools::PickColumn(line, static_cast<unsigned>(line.bytes.size())));
        return;
    case Qt::Key_Up: SetCurrentLine(current_ - 1); return;
    case Qt::Key_Down: SetCurrentLine(current_ + 1); return;
    default: break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// The dotted frame of the current row is drawn only with the focus, so gaining or losing it needs
// a repaint of the viewport.
void KeyPreview::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void KeyPreview::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void KeyPreview::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const QPalette& pal = palette();
    // Without lines, the description itself is the message, such as that the file is missing or
    // empty.
    if (!HasLines()) {
        p.setPen(pal.color(QPalette::Text));
        p.drawText(viewport()->rect().adjusted(pad_, pad_, -pad_, -pad_), Qt::AlignCenter | Qt::TextWordWrap,
                   description_);
        return;
    }
    p.save();
    // Keeps a row that is partly scrolled out at the top from painting into the ruler's area.
    p.setClipRect(0, rulerHeight_, viewport()->width(), viewport()->height() - rulerHeight_);
    for (int i = 0; i < static_cast<int>(preview_.lines.size()); ++i) {
        const int y = LineY(i);
        if (y + lineHeight_ < rulerHeight_ || y > viewport()->height()) continue;
        PaintLine(p, i);
    }
    p.restore();
    PaintRuler(p);
    // The key column's edge, through the ruler and every line.
    if (keyColumn_ != 0) {
        QColor edge = pal.color(QPalette::Highlight);
        p.setPen(QPen(edge, 1));
        // The line runs along the left side of the key column, where the key begins, and is drawn
        // last so that neither the cells nor the ruler cover it.
        const int x = ColumnX(keyColumn_);
        p.drawLine(x, rulerHeight_ / 2, x, viewport()->height());
    }
}

void KeyPreview::PaintRuler(QPainter& p) const {
    const QPalette& pal = palette();
    const int width = viewport()->width();
    p.fillRect(0, 0, width, rulerHeight_, pal.color(QPalette::Button));
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(0, rulerHeight_ - 1, width, rulerHeight_ - 1);
    QFont small = font();
    small.setPixelSize(std::max(6, QFontMetrics(font()).height() * 11 / 20));
    p.setFont(small);
    const QFontMetrics sm(small);
    const unsigned first = ColumnAtX(0);
    // One column more than the right edge falls in, limited to the highest column a key may have.
    const unsigned last = std::min(ColumnAtX(width) + 1, tools::kMaxKeyColumn);
    const int tickBase = rulerHeight_ - 1;
    const int tickRoom = rulerHeight_ - sm.height() - 2;
    // As `first` is at least 1, this also leaves out the 0 that stands for no key.
    if (keyColumn_ >= first && keyColumn_ <= last)
        p.fillRect(ColumnX(keyColumn_), sm.height() + 1, cellWidth_, tickRoom, pal.color(QPalette::Highlight));
    p.setPen(pal.color(QPalette::ButtonText));
    for (unsigned c = first; c <= last; ++c) {
        const int x = ColumnX(c) + cellWidth_ / 2;
        // Long ticks at tens, medium ones at fives, short ones elsewhere: a room of 10 pixels
        // gives 10, 6 and 3.
        const int tick = c % 10 == 0 ? tickRoom : c % 5 == 0 ? tickRoom * 2 / 3 : tickRoom / 3;
        p.drawLine(x, tickBase - tick, x, tickBase);
        if (c % 10 == 0 || c == 1) {
            const QString n = QString::number(c);
            const int w = sm.horizontalAdvance(n);
            p.drawText(QRect(x - w / 2 - 1, 0, w + 2, sm.height()), Qt::AlignCenter, n);
        }
    }
}

// Paints in layers: the key's background, the cells, the end mark, then the frames for a split
// character and for the current row, so the later ones stay visible on top.
void KeyPreview::PaintLine(QPainter& p, int index) const {
    const QPalette& pal = palette();
    const PreviewLine& line = preview_.lines[static_cast<std::size_t>(index)];
    const int y = LineY(index);
    const KeyColumns key = HighlightedColumns(index);
    QColor keyColour = pal.color(QPalette::Highlight);
    // Translucent, so that the text drawn over it keeps its contrast with the base colour.
    keyColour.setAlpha(70);
    if (key.length != 0)
        p.fillRect(ColumnX(key.first), y, static_cast<int>(key.length) * cellWidth_, lineHeight_, keyColour);
    QFont small = font();
    small.setPixelSize(std::max(6, QFontMetrics(font()).height() * 11 / 20));
    const QColor text = isEnabled() ? pal.color(QPalette::Text) : pal.color(QPalette::Disabled, QPalette::Text);
    const QColor faint = pal.color(QPalette::PlaceholderText);
    const int firstVisible = static_cast<int>(ColumnAtX(0));
    const int lastVisible = static_cast<int>(ColumnAtX(viewport()->width())) + 1;
    for (const PreviewCell& cell : line.cells) {
        // Cells wholly outside the visible columns are skipped, which keeps long lines cheap to
        // paint; one that reaches into view is drawn whole.
        if (static_cast<int>(cell.column + cell.length) < firstVisible || static_cast<int>(cell.column) > lastVisible)
            continue;
        const QRect r(ColumnX(cell.column), y, static_cast<int>(cell.length) * cellWidth_, lineHeight_);
        switch (cell.kind) {
        case PreviewCell::Kind::Text: {
            const QString s = Text(cell.text);
            p.setFont(font());
            // An undrawable character appears as a faint dot, like a control, but keeps the width
            // of its bytes, so the columns after it do not shift.
            p.setPen(Drawable(s) ? text : faint);
            p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, Drawable(s) ? s : QStringLiteral("·"));
            break;
        }
        case PreviewCell::Kind::Tab:
        case PreviewCell::Kind::Control:
            p.setFont(font());
            p.setPen(faint);
            p.drawText(r, Qt::AlignCenter, cell.kind == PreviewCell::Kind::Tab ? QStringLiteral("→") : QStringLiteral("·"));
            break;
        case PreviewCell::Kind::Bytes: {
            p.setFont(small);
            p.setPen(faint);
            // One box around the group, with each byte's digits in its own column inside it.
            p.drawRect(r.adjusted(1, 2, -2, -3));
            for (unsigned b = 0; b < cell.length; ++b) {
                char hex[3];
                // The cast matters where char is signed: the byte 82 would otherwise be widened to
                // FFFFFF82 and cut to "FF" by the buffer's size.
                std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(line.bytes[cell.column - 1 + b]));
                p.setPen(text);
                p.drawText(QRect(r.x() + static_cast<int>(b) * cellWidth_, y, cellWidth_, lineHeight_), Qt::AlignCenter,
                           QString::fromLatin1(hex));
            }
            break;
        }
        }
    }
    // The end of the line: its line feed, or where the preview cut it.
    if (line.lineFeed || line.cut) {
        // The mark stands one column after the last byte; a cut line shows the ellipsis even if
        // lineFeed is set as well.
        const unsigned end = static_cast<unsigned>(line.bytes.size()) + 1;
        p.setFont(font());
        p.setPen(faint);
        p.drawText(QRect(ColumnX(end), y, cellWidth_, lineHeight_), Qt::AlignCenter,
                   line.cut ? QStringLiteral("…") : QStringLiteral("↵"));
    }
    // A character the key starts inside of.
    if (const int split = SplitCell(index); split >= 0) {
        // The frame surrounds the whole character, while the key's background begins at the column
        // inside it.
        const PreviewCell& c = line.cells[static_cast<std::size_t>(split)];
        p.setPen(QPen(QColor(0xD0, 0x30, 0x00), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(ColumnX(c.column), y, static_cast<int>(c.length) * cellWidth_, lineHeight_).adjusted(1, 1, -1, -1));
    }
    // Shows the row on which the arrow keys act. It spans the viewport whatever the horizontal
    // scrolling; the minus ones allow for drawRect covering one pixel more than the given width
    // and height.
    if (index == current_ && hasFocus()) {
        p.setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(0, y, viewport()->width() - 1, lineHeight_ - 1));
    }
}

SortPreviewWindow::SortPreviewWindow(QWidget* parent, unsigned helpContext)
    : QDialog(parent), helpContext_(helpContext) {
    setWindowTitle(Load(report::IDS_PREVIEW_TITLE));
    // The sheet the window stands beside must go on taking input.
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    file_ = new QLabel(this);
    // A label would otherwise guess the format, and a file name that looks like markup would be
    // rendered instead of shown as it is.
    file_->setTextFormat(Qt::PlainText);
    file_->setWordWrap(true);
    codePage_ = new QLabel(this);
    codePage_->setTextFormat(Qt::PlainText);
    preview_ = new KeyPreview(this);
    more_ = new QLabel(this);
    more_->setTextFormat(Qt::PlainText);
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    auto* hint = new QLabel(Load(report::IDS_PREVIEW_HINT), this);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    layout->addWidget(file_);
    layout->addWidget(codePage_);
    // The stretch gives spare height to the grid rather than to the labels.
    layout->addWidget(preview_, 1);
    layout->addWidget(more_);
    layout->addWidget(status_);
    layout->addWidget(hint);
    QObject::connect(preview_, &KeyPreview::descriptionChanged, status_, &QLabel::setText);
    // Fetches the text set in the preview's constructor, before the connection existed.
    status_->setText(preview_->Description());
}

// Fills the labels for the file, code page and number of lines, hiding those that do not apply so
// that they take no room, then passes the preview on.
void SortPreviewWindow::SetPreview(tools::InputPreview preview) {
    const bool named = preview.state != tools::InputPreview::State::NoName;
    // A long name wraps at any character rather than widening the window.
    file_->setText(named ? framework::BreakableText(Format(report::IDS_PREVIEW_FILE, report::DisplayName(preview.name)))
                         : QString());
    file_->setVisible(named);
    const bool lines = preview.state == tools::InputPreview::State::Lines;
    std::string codePage = pipeline::CodePageName(preview.codePage);
    if (preview.automatic) codePage = report::FormatMessage(report::IDS_CODE_PAGE_AUTO_FOUND, codePage);
    codePage_->setText(lines ? Format(report::IDS_PREVIEW_CODE_PAGE, codePage) : QString());
    codePage_->setVisible(lines);
    more_->setText(lines && preview.more ? Format(report::IDS_PREVIEW_MORE, std::to_string(preview.lines.size()))
                                         : QString());
    more_->setVisible(lines && preview.more);
    // Last use of `preview`: the labels above read its name, state and line count, which may be
    // gone after the move.
    preview_->SetPreview(std::move(preview));
    status_->setText(preview_->Description());
}

void SortPreviewWindow::keyPressEvent(QKeyEvent* event) {
    // Only F1 without modifiers opens help; other keys, such as Escape to close, are left to
    // QDialog.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        framework::ShowHelp(helpContext_);
        return;
    }
    QDialog::keyPressEvent(event);
}

// Sizes and places the window next to the sheet, then shows it with the keyboard in the grid.
// Without a sheet it opens at its preferred size at the origin.
void SortPreviewWindow::ShowBeside(QWidget* sheet) {
    adjustSize();
    QSize size = sizeHint().expandedTo(minimumSizeHint());
    QPoint at(0, 0);
    if (sheet) {
        const QRect s = sheet->frameGeometry();
        const QScreen* screen = sheet->screen();
        // Without a screen to ask, an area three times the sheet's size, from its top left corner,
        // stands in for the room.
        const QRect room = screen ? screen->availableGeometry() : QRect(s.topLeft(), s.size() * 3);
        // The frame the window manager adds, as the sheet has it.
        const QSize frame = s.size() - sheet->geometry().size();
        const int gap = 8;
        // Client width available on the right. For a room ending at 1919, a sheet at 400 that is
        // 600 wide (its right() is 999) and a frame of 2, this is 1919 - 999 - 8 - 2 = 910. A
        // window of 700 fits and starts at 999 + 1 + 8 = 1008; the one is added because right() is
        // the last pixel inside.
        const int right = room.right() - s.right() - gap - frame.width();
        const int left = s.left() - room.left() - gap - frame.width();
        // Beside the sheet, narrower if need be (the lines scroll), on the
        // side with more room; over it only when neither side has room.
        const int narrowest = minimumSizeHint().width();
        int x;
        // The right side wins if the full width fits, or if it is usable and no narrower than the
        // left. With 700 wanted, 500 on the right and 600 on the left, the window goes left at a
        // width of 600.
        if (right >= size.width() || (right >= narrowest && right >= left)) {
            size.setWidth(std::min(size.width(), right));
            x = s.right() + 1 + gap;
        } else if (left >= narrowest) {
            size.setWidth(std::min(size.width(), left));
            x = s.left() - gap - size.width() - frame.width();
        } else {
            // Over the sheet, at the right edge of the room and no larger than the room allows.
            size = size.boundedTo(room.size() - frame);
            x = std::max(room.left(), room.right() - size.width() - frame.width());
        }
        // The labels that wrap in a narrower window take more lines.
        if (layout() && layout()->hasHeightForWidth())
            size.setHeight(std::max(size.height(), layout()->totalHeightForWidth(size.width())));
        // The limit comes after the labels' extra height, which could otherwise push the window
        // past the room.
        size.setHeight(std::min(size.height(), room.height() - frame.height()));
        // Level with the sheet's top, moved up if the bottom would leave the room. The inner max
        // keeps the upper bound from falling below the lower one, which std::clamp does not allow.
        const int y = std::clamp(s.top(), room.top(), std::max(room.top(), room.bottom() - size.height() - frame.height()));
        at = QPoint(x, y);
    }
    // resize sets the size without the frame while move places the frame's corner, which is why
    // the frame was taken off separately above.
    resize(size);
    move(at);
    show();
    activateWindow();
    // The arrow keys then move the key column at once, without a click into the grid.
    preview_->setFocus(Qt::OtherFocusReason);
}

}  // namespace velta::ui
