#pragma once

// A dialog's list box: one column of text rows, at most one of them selected, drawn by the control itself.
// It does what the dialogs ask of a list and no more, at a fraction of the start-up cost of Qt's item views;
// the vertical scroll bar is made only once there are more rows than fit.

#include <QElapsedTimer>
#include <QFrame>
#include <QString>
#include <QStringList>

class QScrollBar;

class ListBox : public QFrame {
    Q_OBJECT

  public:
    explicit ListBox(bool scrollBar, QWidget* parent = nullptr);

    int count() const { return rows_.size(); }
    QString rowText(int row) const { return rows_.value(row); }
    const QStringList& rows() const { return rows_; }
    void insertRow(int row, const QString& text);  // row == count() appends
    void clear();

    // The selected row, or -1. The user selects by hand or through assistive technology acting for them:
    // selectRow and activateRow are the latter's, and notify as a click and a double-click do.
    int selectedRow() const { return selected_; }
    void selectRow(int row) { SelectByUser(row); }
    // The dialog's own choice of row (-1: none), as when a list opens on one: assistive technology is told,
    // the dialog is not notified.
    void setSelectedRow(int row);
    void activateRow(int row);

    int rowHeight() const { return rowHeight_; }  // the font's line height, as in a list box
    QRect rowRect(int row) const;  // where row is drawn, or would be, in the list's own coordinates
    int topRow() const { return top_; }
    void scrollToRow(int row);
    QScrollBar* scrollBar() const { return bar_; }  // nullptr until needed

    // Makes the list as high as the whole rows that fit in its rectangle, as list boxes do.
    void fitWholeRows();

  signals:
    void selectionChanged();  // by the user's own doing
    void rowActivated(int row);
    // For assistive technology, which listens (see accessibility.cpp): the rows are about to change; the
    // selection has moved from `previous` (-1: none) to `row`, by the user's doing.
    void rowsChanging();
    void selectionMoved(int previous, int row);
    // The keyboard came to the list, which may have a row selected already (see setSelectedRow).
    void focusEntered();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QRect RowArea() const;   // the rows' part of the list: inside the frame, beside any scroll bar
    int RowAt(int y) const;  // the row under y, or -1
    int VisibleRows() const;
    void SetTop(int row);
    void UpdateScrollBar();
    void SelectByUser(int row);
    void Search(const QString& text);

    const bool scrollBarAllowed_;
    int rowHeight_;
    QScrollBar* bar_ = nullptr;
    QStringList rows_;
    int top_ = 0;  // the first row shown
    int selected_ = -1;
    QString search_;  // typed so far, to go to the row that starts with it
    QElapsedTimer lastTyped_;
};
