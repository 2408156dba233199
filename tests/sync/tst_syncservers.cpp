// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>
class TestSyncServers : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestSyncServers)
#include "tst_syncservers.moc"
