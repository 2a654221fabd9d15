// Whether the open modal dialog shows every text whole: each label's text
// fits the label, and no text reaches past the dialog's edge or under a
// button or an entry field.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRect>
#include <QStyle>
#include <QWidget>

namespace hh::testing {

inline QRect RectIn(QWidget* w, QWidget* dialog) { return QRect(w->mapTo(dialog, QPoint(0, 0)), w->size()); }

inline void ExpectDialogTextsShowWhole() {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    std::vector<QWidget*> fields;
    for (QWidget* w : dialog->findChildren<QWidget*>())
        if (w->isVisible() && (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w))) fields.push_back(w);
    for (QLabel* l : dialog->findChildren<QLabel*>()) {
        if (!l->isVisible() || l->text().isEmpty()) continue;
        const std::string text = l->text().toStdString();
        // Where the text itself is drawn, in the dialog's coordinates.
        const QSize size(l->fontMetrics().horizontalAdvance(l->text()), l->fontMetrics().height());
        const QRect r = QStyle::alignedRect(l->layoutDirection(), l->alignment(), size, l->contentsRect())
                            .translated(l->mapTo(dialog, QPoint(0, 0)));
        EXPECT_LE(size.width(), l->contentsRect().width()) << "cut: " << text;
        EXPECT_TRUE(dialog->rect().contains(r)) << "past the dialog's edge: " << text;
        for (QWidget* f : fields)
            EXPECT_FALSE(r.intersects(RectIn(f, dialog)))
                << "under " << f->property("text").toString().toStdString() << ": " << text;
    }
}

}  // namespace hh::testing
