// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon: one for the whole program, each drawn size read when first asked for, a
// size between them or beyond them from the nearest drawn one or the scalable picture.
#include "widgets/appicon.h"

#include <QApplication>
#include <QTest>

using namespace kestrin;

class TestAppIcon : public QObject
{
    Q_OBJECT

private slots:
    void sizes_data()
    {
        QTest::addColumn<int>("side");
        for (int side : {16, 22, 24, 32, 48, 64, 128, 256})
            QTest::addRow("drawn %d", side) << side;
        QTest::newRow("between") << 40;
        QTest::newRow("beyond the largest drawn") << 512;
    }

    void sizes()
    {
        QFETCH(int, side);
        const QImage image = appIcon().pixmap(side, side).toImage();
        QCOMPARE(image.size(), QSize(side, side));
        // The picture, not an empty square: its middle is drawn.
        QVERIFY(qAlpha(image.pixel(side / 2, side / 2)) > 0);
    }

    void oneIconForTheProgram()
    {
        QCOMPARE(appIcon().cacheKey(), appIcon().cacheKey());
        QCOMPARE(appIcon().availableSizes().size(), 7);
        const QImage normal = appIcon().pixmap(32, 32).toImage();
        const QImage disabled = appIcon().pixmap(QSize(32, 32), QIcon::Disabled).toImage();
        QCOMPARE(disabled.size(), normal.size());
        QVERIFY(disabled != normal);
    }
};

QTEST_MAIN(TestAppIcon)
#include "tst_appicon.moc"
