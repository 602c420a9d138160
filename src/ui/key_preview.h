// The sort page's preview: the first lines of the input with a ruler of byte
// columns above them, the key of each line highlighted, and the key column
// chosen by a click or the arrow keys.
//
// Rules:
// - every byte takes one column of the same width, so a character spans as
//   many columns as it has bytes and the ruler counts bytes for every line;
// - the key of each line (tools::KeyOf) is highlighted from the key column;
//   a character the key column falls inside is framed, since the key then
//   starts at one of its later bytes;
// - tabs show as →, other control characters as ·, bytes that are no
//   character as their hexadecimal values, each in its own columns; a line
//   feed as ↵ and a line the preview cuts with …;
// - a click on a character picks its first byte column, a click past a
//   line's end or on the ruler the column there; ← → step by characters of
//   the current line, Ctrl+← → by one byte, ↑ ↓ change the current line;
//   Home picks column 1, End the current line's last character. Picking only
//   says so (columnPicked); the preview sets nothing itself;
// - what it says of the key (Description) is its accessible description.
#pragma once

#include <QAbstractScrollArea>
#include <QDialog>
#include <QPointer>

#include "tools/sort_preview.h"

class QLabel;

namespace velta::ui {

class KeyPreview : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit KeyPreview(QWidget* parent = nullptr);

    void SetPreview(tools::InputPreview preview);
    const tools::InputPreview& Preview() const { return preview_; }
    // The key column shown; 0 when the column field holds none.
    void SetKeyColumn(unsigned column);
    unsigned KeyColumn() const { return keyColumn_; }
    // The line (from 0) that the arrow keys and the description follow.
    int CurrentLine() const { return current_; }
    void SetCurrentLine(int line);

    // The rectangle, in the viewport's coordinates, of the character of
    // `line` (from 0) that holds byte column `column`, or of that column
    // alone past the line's characters; the view first scrolls to show it.
    QRect CharacterRect(int line, unsigned column);
    // The columns of `line` shown as its key, and the index of the cell the
    // key column falls inside (-1 for none).
    tools::KeyColumns HighlightedColumns(int line) const;
    int SplitCell(int line) const;
    // What the preview says: the input's state, or the key and where the
    // current line's key starts.
    QString Description() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void columnPicked(unsigned column);
    void descriptionChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool HasLines() const { return preview_.state == tools::InputPreview::State::Lines; }
    void Measure();
    void UpdateScrollBars();
    void UpdateDescription();
    void Pick(unsigned column);
    void EnsureVisible(int line, unsigned firstColumn, unsigned columns);
    // Geometry in the viewport's coordinates.
    int ColumnX(unsigned column) const;
    int LineY(int line) const;
    unsigned ColumnAtX(int x) const;
    unsigned ContentColumns() const;
    void PaintRuler(class QPainter& p) const;
    void PaintLine(class QPainter& p, int index) const;

    tools::InputPreview preview_;
    unsigned keyColumn_ = 0;
    int current_ = 0;
    QString description_;
    int cellWidth_ = 8;
    int lineHeight_ = 16;
    int rulerHeight_ = 24;
    int pad_ = 4;
};

// The window of the preview, beside the settings sheet: the input's name
// and code page, the preview, and what it says of the key. F1 opens the help
// at `helpContext`; Escape closes it.
class SortPreviewWindow : public QDialog {
    Q_OBJECT

public:
    SortPreviewWindow(QWidget* parent, unsigned helpContext);

    KeyPreview* Preview() const { return preview_; }
    void SetPreview(tools::InputPreview preview);
    // Shows the window beside `sheet` (or where the screen has room) with
    // the keyboard in the preview.
    void ShowBeside(QWidget* sheet);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    unsigned helpContext_;
    KeyPreview* preview_;
    QLabel* file_;
    QLabel* codePage_;
    QLabel* more_;
    QLabel* status_;
};

}  // namespace velta::ui
