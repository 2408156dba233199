// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/about.h"
#include "modal.h"
#include "testsupport.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// Keys go to the box only once it is the active window.
int execWith(TfrmAbout &box, const std::function<void()> &fn)
{
    return test::execWith(box, fn, {.activate = true, .closeWith = QDialog::Accepted});
}

// The name must be the objectName of a label in the box: findChild gives null otherwise, and the
// callers use the result unchecked.
QLabel *label(TfrmAbout &box, const char *name)
{
    return box.findChild<QLabel *>(QString::fromLatin1(name));
}

} // namespace

// Runs the box against a FakeShell, so a clicked link ends up in m_shell.urls instead of a browser
// or mail program. texts() reads the box without executing it; the other tests go through
// execWith(), whose result tells a box that closed itself from one that was StillOpen.
class TestAbout : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void texts();
    void keys_data();
    void keys();
    void linksOpenThroughTheShellAndLeaveTheBoxOpen_data();
    void linksOpenThroughTheShellAndLeaveTheBoxOpen();

private:
    FakeShell m_shell;
};

void TestAbout::init()
{
    // Set before a box is built, so the expected texts do not hang on the machine's language.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Drops the recorded URLs and also urlResult, which the "nothing takes it" row sets to false.
    m_shell = FakeShell();
}

void TestAbout::texts()
{
    TfrmAbout box(m_shell);
    QCOMPARE(box.windowTitle(), QStringLiteral("About"));
    // Equal limits mean the user cannot resize the box.
    QCOMPARE(box.minimumSize(), box.maximumSize());
    QCOMPARE(label(box, "Label1")->text(), QStringLiteral("Kestrin!"));
    QCOMPARE(label(box, "Label2")->text(), QStringLiteral("Version 1.0"));
    QCOMPARE(label(box, "Label5")->text(), Maker::name());
    QCOMPARE(label(box, "Label4")->text(), Maker::webAddress());
    for (QLabel *l : box.findChildren<QLabel *>()) {
        QCOMPARE(l->focusPolicy(), Qt::NoFocus);
        // A substitute font may widen the box, never cut a label.
        QVERIFY2(box.rect().contains(l->geometry()), qPrintable(l->objectName()));
        // Labels without text have nothing to cut, so only their place inside the box is checked.
        if (!l->text().isEmpty())
            QVERIFY2(l->width() >= l->sizeHint().width(), qPrintable(l->objectName()));
    }
    QCOMPARE(label(box, "Label4")->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(label(box, "Label5")->cursor().shape(), Qt::PointingHandCursor);
}

void TestAbout::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("Esc closes") << int(Qt::Key_Escape) << int(QDialog::Rejected);
    // Qt has separate codes for the main and the keypad Enter, and a dialog passes either to a
    // default button if it has one; hence two rows.
    QTest::newRow("Enter does nothing") << int(Qt::Key_Return) << StillOpen;
    QTest::newRow("keypad Enter does nothing") << int(Qt::Key_Enter) << StillOpen;
    QTest::newRow("space does nothing") << int(Qt::Key_Space) << StillOpen;
}

void TestAbout::keys()
{
    QFETCH(int, key);
    QFETCH(int, result);
    TfrmAbout box(m_shell);
    QCOMPARE(execWith(box, [&] { QTest::keyClick(&box, Qt::Key(key)); }), result);
    // No key may set off a link either.
    QVERIFY(m_shell.urls.isEmpty());
}

void TestAbout::linksOpenThroughTheShellAndLeaveTheBoxOpen_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("opens");
    QTest::newRow("web page") << "Label4" << Maker::webAddress() << true;
    QTest::newRow("e-mail") << "Label5" << QStringLiteral("mailto:") + Maker::email() << true;
    // The shell refuses here, yet the target is still expected in the list: the request is made
    // and its failure passes without a message.
    QTest::newRow("nothing takes it") << "Label4" << Maker::webAddress() << false;
}

void TestAbout::linksOpenThroughTheShellAndLeaveTheBoxOpen()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(bool, opens);
    // Has to be set before the click, which is when the shell gives its answer.
    m_shell.urlResult = opens;
    TfrmAbout box(m_shell);
    QCOMPARE(execWith(box,
                      [&] {
                          QTest::mouseClick(box.findChild<QLabel *>(link), Qt::LeftButton, {},
                                            QPoint(3, 3));
                          // No box of its own on top, whatever the shell did.
                          QCOMPARE(QApplication::activeModalWidget(), &box);
                      }),
             StillOpen);
    // One click makes exactly one request, whether or not the shell took it.
    QCOMPARE(m_shell.urls, QStringList{target});
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
