// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>
class T_tst_caldavclient : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(T_tst_caldavclient)
#include "tst_caldavclient.moc"
