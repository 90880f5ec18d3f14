// The main window on a screen scaled to 200 % (CTest sets QT_SCALE_FACTOR=2): the pictures on its buttons
// are drawn at twice the pixels, and a screenshot of it after a read is kept with the others.
#include <MainWindowFixture.h>

#include <CardImage.h>
#include <VirtualCard.h>

#include <QPushButton>

TEST_F(MainWindowTest, ScaledToTwoHundredPercentThePicturesHaveTwiceThePixels) {
    ASSERT_EQ(qgetenv("QT_SCALE_FACTOR"), QByteArray("2")) << "run through CTest, which scales the screen";
    PcscdProcess pcscd;
    pcscd.Start();
    VirtualCard card(CardKind::ThaiT0, BuildCardImage(DemoPerson()));
    OpenWindow();
    ASSERT_DOUBLE_EQ(form->devicePixelRatioF(), 2.0);

    for (const char* name : {"readModeButton", "saveToLogButton", "readPhotoButton", "printButton", "optionsButton",
                             "aboutButton", "fillFormButton"}) {
        SCOPED_TRACE(name);
        const auto* button = Find<QToolButton>(name);
        const QPixmap shown = button->icon().pixmap(button->iconSize(), form->devicePixelRatioF());
        EXPECT_EQ(button->iconSize(), QSize(32, 32));
        EXPECT_EQ(shown.size(), QSize(64, 64)) << "drawn for the scaled screen, not enlarged from 32 pixels";
    }
    const auto* start = Find<QPushButton>("readButton");
    EXPECT_EQ(start->icon().pixmap(start->iconSize(), form->devicePixelRatioF()).size(), start->iconSize() * 2);

    ASSERT_TRUE(WaitForPanel(0, QStringLiteral("Virtual PCD 00 01")));
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitForPanel(1, QStringLiteral("Card inserted")));
    ASSERT_TRUE(WaitUntil([&] { return start->isEnabled(); }, 5s));
    Find<QPushButton>("readButton")->click();
    // The screenshot shows the card's data.
    ASSERT_TRUE(WaitForReadEnd(QStringLiteral("Step 2 Read card information.")));

    const QPixmap shot = form->grab();
    EXPECT_EQ(shot.size(), form->size() * 2) << "the screenshot has the scaled screen's pixels";
    SaveScreenshot(QStringLiteral("main-window-scaled-200-percent.png"));
}
