// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/about.h"

#include "desktop/shell.h"
#include "version.h"
#include "widgets/designfont.h"
#include "widgets/fitscreen.h"
#include "widgets/fitting.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <functional>

namespace kestrin {

// Shows the about box, a small dialog of labels in which two act as links, and holds the maker's
// details that it displays. A left click on a link runs the callback it was built with, which goes
// through Label4Click or Label5Click to the Shell as a URL. A screen reader's press comes in
// through LinkLabelAccessible and ends in the same callback. That needs the accessible factory
// installed before a link gets its text, an order the constructor keeps. The Shell is held by
// reference and must outlive the box.
const QString &Maker::name()
{
    static const QString value = QStringLiteral("Orvane Software");
    return value;
}

const QString &Maker::webAddress()
{
    // Serves as both the caption of Label4 and the URL it opens, so it has to be a complete
    // address with its scheme.
    static const QString value = QStringLiteral("https://orvane.example/");
    return value;
}

const QString &Maker::email()
{
    // A bare address without a scheme: Label5Click puts the mailto: in front, and the accessible
    // description reads it out as it is.
    static const QString value = QStringLiteral("kestrin@orvane.example");
    return value;
}

namespace {

// A label that acts on a left click, as the two links of the box do.
class LinkLabel : public QLabel
{
public:
    LinkLabel(const QString &text, std::function<void()> onClick, QWidget *parent)
        : QLabel(parent), m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
        setTextFormat(Qt::PlainText);
        // Set here, not through QLabel's constructor: the accessible interface made on this
        // change must be made for a LinkLabel, or the label is read as plain text for good.
        setText(text);
    }

    // The way in for LinkLabelAccessible, which has no mouse event to send.
    void activate() { m_onClick(); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release has to fall inside the label, so a press that is dragged off it before
        // letting go does not follow the link.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onClick();
        // The label is still used after the callback, so the callback must not delete it.
        QLabel::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onClick;
};

// A screen reader hears the two labels as links and can follow them, though they take no focus.
class LinkLabelAccessible final : public QAccessibleWidget
{
public:
    explicit LinkLabelAccessible(LinkLabel *label) : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override
    {
        // The base class knows nothing of a label's text and would leave the link without a name;
        // a name set explicitly still wins.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const QLabel *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = true;
        return s;
    }
    QStringList actionNames() const override
    {
        // Press is listed by hand because the base offers actions for widgets that take focus, and
        // these labels take none.
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action == pressAction())
            static_cast<LinkLabel *>(widget())->activate();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface *linkLabelAccessible(const QString &className, QObject *object)
{
    // LinkLabel has no Q_OBJECT, so Qt asks for it under its base's name, QLabel. The cast below
    // then tells it from ordinary labels, for which null lets Qt go on to its other factories.
    if (className != QLatin1String("QLabel"))
        return nullptr;
    auto *label = dynamic_cast<LinkLabel *>(object);
    return label ? new LinkLabelAccessible(label) : nullptr;
}

QLabel *placeLabel(QLabel *label, const QString &name, const QFont &font, int x, int y)
{
    label->setObjectName(name);
    label->setFont(font);
    label->setFocusPolicy(Qt::NoFocus);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->move(x, y);
    // Sized after the font is set, as the size follows from the text in that font.
    label->adjustSize();
    return label;
}

} // namespace

TfrmAbout::TfrmAbout(Shell &shell, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_shell(shell)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(237, 109);
    setFont(designPointFont(QStringLiteral("MS Sans Serif"), 8, false));
    setFocusPolicy(Qt::StrongFocus);
    // A static local, so the factory is installed once, by the first box built, however many
    // follow. It stands ahead of the links below, whose setText may already create their
    // accessible interface.
    static const bool linksAccessible = (QAccessible::installFactory(linkLabelAccessible), true);
    Q_UNUSED(linksAccessible);

    auto *image1 = new QLabel(this);
    image1->setObjectName(QStringLiteral("Image1"));
    image1->setPixmap(QPixmap(QStringLiteral(":/icons/kestrin-32.png")));
    image1->setGeometry(12, 12, 32, 32);
    image1->setScaledContents(true);

    placeLabel(new QLabel(QStringLiteral("Kestrin!"), this), QStringLiteral("Label1"),
               designPointFont(QStringLiteral("Verdana"), 12, true), 56, 12);

    auto *label2 = placeLabel(new QLabel(QStringLiteral("Version " KESTRIN_VERSION_SHORT), this),
                              QStringLiteral("Label2"),
                              designPointFont(QStringLiteral("Arial"), 8, false), 56, 28);
    QPalette navy = label2->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    label2->setPalette(navy);

    placeLabel(new LinkLabel(
                   Maker::name(), [this] { Label5Click(); }, this),
               QStringLiteral("Label5"), designPointFont(QStringLiteral("Arial"), 8, true), 144, 46)
        ->setAccessibleDescription(QStringLiteral("Write an e-mail to ") + Maker::email());

    auto *label4 = placeLabel(new LinkLabel(
                                  Maker::webAddress(), [this] { Label4Click(); }, this),
                              QStringLiteral("Label4"),
                              designPointFont(QStringLiteral("Arial"), 8, true), 56, 62);
    QPalette black = label4->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    label4->setPalette(black);
    label4->setAccessibleDescription(QStringLiteral("Open the web page"));

    // A wider substitute font must not cut a label: the box grows to keep its right margin.
    growToHold(this, 8);
    // Last, because growToHold may have changed the size that has to fit.
    fitToScreen(this);
}

void TfrmAbout::Label4Click()
{
    m_shell.openUrl(Maker::webAddress());
}

void TfrmAbout::Label5Click()
{
    m_shell.openUrl(QStringLiteral("mailto:") + Maker::email());
}

void TfrmAbout::showEvent(QShowEvent *event)
{
    // Ahead of the base handler, since QDialog places a dialog itself if nothing has moved it yet.
    // This runs at each show, so a box opened again is centred again.
    centreOnScreen(this, screen());
    QDialog::showEvent(event);
}

void TfrmAbout::keyPressEvent(QKeyEvent *event)
{
    // Esc closes; no other key does anything (Enter in particular is not an OK here).
    if (event->key() == Qt::Key_Escape)
        reject();
    // QDialog's handler is deliberately not called: it is what would turn Enter into a button
    // press.
    event->accept();
}

} // namespace kestrin
