// The console on two screens of different pixel ratios (a virtual pair: 96 and 192 dpi): Qt
// rescales it by itself, so a window has the same layout in logical pixels on either screen
// and twice the pixels on the second; the node images are drawn afresh for each ratio, not
// magnified; Qt's own texts (standard buttons) are Chinese and a message box is wide enough
// for its title.
#include <QApplication>
#include <QDialogButtonBox>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "console/net/NetWorkStartup.h"
#include "console/ui/core/NodeImage.h"
#include "console/ui/core/QtTranslation.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/NodeIcons.h"
#include "console/ui/pages/QtPrompter.h"

using namespace corlane;

namespace {
const TNodeImage kImages[] = {niUser, niDeptClosed, niDeptOpen, niViewLabel, niViewUser,  niLoading, niCompany,
                              niView, niRole,       niAllRoles, niRight,     niAllRights, niMessage};

/// A main window (no login) shown on Screen at one logical size.
std::unique_ptr<TfrmMain> MainOn(QScreen* Screen) {
  auto w = std::make_unique<TfrmMain>(nullptr);
  w->setScreen(Screen);
  w->setGeometry(QRect(Screen->geometry().topLeft() + QPoint(20, 20), QSize(1200, 800)));
  w->show();
  return w;
}

/// The logical geometry of every visible widget of W, in a fixed order.
QList<QRect> Layout(QWidget& W) {
  QList<QRect> out;
  for (QWidget* c : W.findChildren<QWidget*>())
    if (c->isVisible()) out << QRect(c->mapTo(&W, QPoint(0, 0)), c->size());
  return out;
}

bool HasInk(const QImage& I) {
  for (int y = 0; y < I.height(); ++y)
    for (int x = 0; x < I.width(); ++x)
      if (qAlpha(I.pixel(x, y)) > 0) return true;
  return false;
}
}  // namespace

class ScreenTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(InstallQtTranslation(*qApp));
    FRuntime = std::make_unique<TConsoleNetRuntime>(TConsoleNetSettings{}, true);
  }
  void cleanupTestCase() { FRuntime.reset(); }

  void TheScreensHaveTwoRatios() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QCOMPARE(screens.size(), 2);
    QCOMPARE(screens[0]->devicePixelRatio(), 1.0);
    QCOMPARE(screens[1]->devicePixelRatio(), 2.0);
    QCOMPARE(screens[0]->geometry().size(), QSize(1600, 1000));
    QCOMPARE(screens[1]->geometry().size(), QSize(1600, 1000));  // 3200 × 2000 pixels
  }

  void TheMainWindowKeepsItsLayoutAndDoublesItsPixels() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::unique_ptr<TfrmMain> one = MainOn(screens[0]), two = MainOn(screens[1]);
    QVERIFY(QTest::qWaitForWindowExposed(one.get()) && QTest::qWaitForWindowExposed(two.get()));
    QCOMPARE(one->devicePixelRatio(), 1.0);
    QCOMPARE(two->devicePixelRatio(), 2.0);
    QCOMPARE(two->size(), one->size());
    const QList<QRect> a = Layout(*one), b = Layout(*two);
    QVERIFY(a.size() > 20);
    QCOMPARE(b, a);
    QCOMPARE(one->grab().size(), QSize(1200, 800));
    QCOMPARE(two->grab().size(), QSize(2400, 1600));
  }

  void NodeImagesAreDrawnForEachRatio() {
    for (TNodeImage image : kImages) {
      const QIcon icon = NodeIcon(image);
      QVERIFY2(!icon.isNull(), std::to_string(image).c_str());
      const QImage one = icon.pixmap(QSize(16, 16), 1.0).toImage();
      const QImage two = icon.pixmap(QSize(16, 16), 2.0).toImage();
      QCOMPARE(one.size(), QSize(16, 16));
      QCOMPARE(two.size(), QSize(32, 32));
      QVERIFY(HasInk(one) && HasInk(two));
      // Not the small picture magnified: drawn again with twice the detail.
      const QImage magnified = one.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation);
      QVERIFY2(two.convertToFormat(magnified.format()) != magnified, std::to_string(image).c_str());
    }
    // A department shows open when expanded.
    const QIcon dept = NodeIcon(niDeptClosed);
    QVERIFY(dept.pixmap(16, QIcon::Normal, QIcon::On).toImage() != dept.pixmap(16, QIcon::Normal, QIcon::Off).toImage());
    QCOMPARE(dept.pixmap(16, QIcon::Normal, QIcon::On).toImage(), NodeIcon(niDeptOpen).pixmap(16).toImage());
  }

  void AMessageBoxSpeaksChineseAndFitsItsTitle() {
    TQtPrompter prompter;
    QStringList buttons;
    int width = 0, titleRoom = 0;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      for (QAbstractButton* b : box->buttons()) buttons << b->text();
      width = box->width();
      titleRoom = box->fontMetrics().horizontalAdvance(box->windowTitle()) * 3 / 2 + 160;
      box->button(QMessageBox::Cancel)->click();
    });
    QVERIFY(!prompter.Confirm("系统提示", "确定？"));
    buttons.sort();
    QCOMPARE(buttons, QStringList({QString::fromUtf8("取消"), QString::fromUtf8("确定")}));
    QVERIFY2(width >= titleRoom && width >= 300, std::to_string(width).c_str());
  }

 private:
  std::unique_ptr<TConsoleNetRuntime> FRuntime;
};

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" ORV_TWO_SCREENS);
  QApplication app(argc, argv);
  ScreenTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "ScreenTest.moc"
