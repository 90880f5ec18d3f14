// The real main window under X with a private pcscd, the vpcd reader and our virtual
// card: what the user sees when readers and cards come and go, and how each kind of
// card is identified. Widgets are found by their object names.
#include <MainWindowFixture.h>

#include <PCSCRaw.h>

#include <CardImage.h>
#include <VirtualCard.h>

#include <HexText.h>

#include <QTest>

#include <cstdio>
#include <string>
#include <vector>

TEST_F(MainWindowTest, NoSmartCardServiceIsReportedOnceAndTheWindowKeepsWorking) {
    OpenWindow();
    EXPECT_EQ(Log(), QStringList{QStringLiteral("ERROR! Smartcard Service not found.")});
    form->StartOnFirstShow();
    EXPECT_EQ(Log().size(), 1) << "a second activation logs nothing";
    EXPECT_EQ(Panel(0), QStringLiteral("No Smartcard Reader installed."));
    EXPECT_FALSE(Find<QAbstractButton>("readButton")->isEnabled());

    // The run-mode toggle still works, and two clicks come back to where they began.
    auto* run = Find<QToolButton>("readModeButton");
    const QString hint = run->toolTip();
    run->click();
    EXPECT_EQ(run->toolTip(), QStringLiteral("โหมดการทำงาน - Automatic"));
    EXPECT_FALSE(Find<QAbstractButton>("readButton")->isVisibleTo(form.get()));
    run->click();
    EXPECT_EQ(run->toolTip(), hint);
    EXPECT_EQ(hint, QStringLiteral("โหมดการทำงาน - Manual"));
    EXPECT_TRUE(Find<QAbstractButton>("readButton")->isVisibleTo(form.get()));
}

TEST_F(MainWindowTest, ManualModeAnnouncesTheCardAndReadsOnlyOnTheButton) {
    PcscdProcess pcscd;
    pcscd.Start();
    VirtualCard card(CardKind::ThaiT0, BuildCardImage(DemoPerson()));
    OpenWindow();
    EXPECT_EQ(Log().first(), QStringLiteral("Windows Smartcard Service Ready."));
    // Panel 0 names the reader found last.
    ASSERT_TRUE(WaitForPanel(0, QStringLiteral("Virtual PCD 00 01")));
    auto* start = Find<QAbstractButton>("readButton");
    EXPECT_FALSE(start->isEnabled());

    const auto inserted = std::chrono::steady_clock::now();
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitForPanel(1, QStringLiteral("Card inserted")));
    // A figure for the record, not a check: the reader driver polls every 0.4 s.
    const auto shownMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inserted).count();
    RecordProperty("insert_to_card_inserted_ms", static_cast<int>(shownMs));
    std::printf("card insertion to \"Card inserted\": %lld ms\n", static_cast<long long>(shownMs));
    EXPECT_EQ(Panel(2), QStringLiteral("ATR: ") + QString::fromStdString(BytesToHex(card.Atr())));
    EXPECT_EQ(Text("cardStatusValue"), QStringLiteral("กำลังอ่านบัตร"));
    RunFor(300ms);
    EXPECT_EQ(card.ApduCount(), 0) << "manual mode reads nothing until the button is pressed";
    ASSERT_TRUE(start->isEnabled());

    start->click();
    ASSERT_TRUE(WaitUntil([&] { return Logged(QStringLiteral("Step 1 Card Connected.")); }));
    EXPECT_EQ(Panel(1), QStringLiteral("บัตรประชาชนไทย"));
    EXPECT_EQ(card.ApduLog().front(), "00A4040008A000000054480001");
    EXPECT_FALSE(start->isEnabled()) << "no second read while the connection is open";
    SaveScreenshot(QStringLiteral("main-window-thai-card.png"));

    // After the read the Disconnect button stands over the read button; pressing it
    // closes the connection, and the same card can be read again.
    auto* disconnect = Find<QAbstractButton>("disconnectButton");
    ASSERT_TRUE(WaitUntil([&] { return disconnect->isVisible(); }, 5s));
    disconnect->click();
    // The card answers on the session's card worker; the line follows.
    EXPECT_TRUE(WaitUntil([&] { return Log().last() == QStringLiteral("Card Disconnected."); }))
        << Log().join('\n').toStdString();
    EXPECT_FALSE(disconnect->isVisible());
    EXPECT_TRUE(WaitUntil([&] { return start->isEnabled(); }, 3s)) << "the card is available again";

    card.Remove();
    ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
    EXPECT_EQ(Panel(2), QString());
    EXPECT_EQ(Text("cardStatusValue"), QStringLiteral("ไม่ได้เสียบบัตร"));
    EXPECT_TRUE(WaitUntil([&] { return Log().last() == QStringLiteral("Card Disconnected."); }))
        << Log().join('\n').toStdString();
}

TEST_F(MainWindowTest, AutomaticModeIdentifiesEveryKindOfCard) {
    PcscdProcess pcscd;
    pcscd.Start();
    OpenWindow();
    SetAutomatic();
    ASSERT_TRUE(WaitUntil([&] { return !Panel(0).startsWith(QStringLiteral("No Smartcard")); }));
    const auto image = BuildCardImage(DemoPerson());

    {
        SCOPED_TRACE("Thai ID");
        VirtualCard card(CardKind::ThaiDirect, image);
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("บัตรประชาชนไทย")));
        EXPECT_EQ(card.ApduLog().size(), 1u) << "the payment identifiers are not tried";
        card.Remove();
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
    }
    struct Refused {
        CardKind kind;
        const char* name;
    };
    for (const Refused& c : {Refused{CardKind::Visa, "บัตร VISA Card"}, Refused{CardKind::Master, "บัตร MASTER Card"}}) {
        SCOPED_TRACE(c.name);
        VirtualCard card(c.kind, image);
        ASSERT_TRUE(card.Insert());
        const QString shown = AcceptNextMessageBox();
        EXPECT_EQ(shown, QStringLiteral("ข้อผิดพลาด|ขออภัย ตรวจพบ") + QString::fromUtf8(c.name) +
                             QStringLiteral(" ไม่ใช่บัตรประชาชน"));
        EXPECT_EQ(Panel(1), QString::fromUtf8(c.name));
        for (const std::string& apdu : card.ApduLog())
            EXPECT_NE(apdu.rfind("80B0", 0), 0u) << "nothing is ever read from a payment card";
        card.Remove();
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
    }
    {
        SCOPED_TRACE("unknown card");
        VirtualCard card(CardKind::SelectFails, image);
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitForPanel(2, QStringLiteral("ไม่ทราบประเภทบัตร")));
        EXPECT_EQ(card.ApduLog().size(), 3u) << "all three identifiers are tried";
        card.Remove();
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
    }
    {
        SCOPED_TRACE("mute card");
        VirtualCard card(CardKind::Mute, {});
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("Bad Card")));
        EXPECT_TRUE(Logged(QStringLiteral("Card error in ") + Reader0));
    }
}

// A card that another program holds for itself cannot be connected: the failure is logged with its code
// and text, and the card is not called one of an unknown kind.
TEST_F(MainWindowTest, ConnectFailureIsLoggedWithCodeAndText) {
    PcscdProcess pcscd;
    pcscd.Start();
    VirtualCard card(CardKind::ThaiT0, BuildCardImage(DemoPerson()));
    ASSERT_TRUE(card.Insert());
    TPCSCRaw raw;
    ASSERT_TRUE(raw.Load());
    SCARDCONTEXT context = 0;
    ASSERT_EQ(raw.SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context), SCARD_S_SUCCESS);
    SCARDHANDLE other = 0;
    DWORD protocol = 0;
    // The service sees the card within the driver's 0.4 s poll.
    ASSERT_TRUE(WaitUntil([&] {
        return raw.SCardConnect(context, Reader0.toUtf8().constData(), SCARD_SHARE_EXCLUSIVE,
                                SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &other, &protocol) == SCARD_S_SUCCESS;
    }));
    OpenWindow();
    ASSERT_TRUE(WaitForPanel(1, QStringLiteral("Card inserted")));
    Find<QAbstractButton>("readButton")->click();
    ASSERT_TRUE(WaitUntil([&] { return !form->ReadInProgress(); }));
    const QStringList failures = Log().filter(QStringLiteral("Card connect failed with error code "));
    ASSERT_EQ(failures.size(), 1) << Log().join('\n').toStdString();
    EXPECT_TRUE(failures.first().startsWith(QStringLiteral("Card connect failed with error code 8010000B (")))
        << failures.first().toStdString();
    EXPECT_TRUE(Logged(QStringLiteral("the card in ") + Reader0 + QStringLiteral(" is in use by another program")));
    EXPECT_NE(Panel(2), QStringLiteral("ไม่ทราบประเภทบัตร"));
    EXPECT_EQ(card.ApduCount(), 0);
    raw.SCardDisconnect(other, SCARD_LEAVE_CARD);
    raw.SCardReleaseContext(context);
}

// A card coming and going in the second reader while the first reader's card is being read must
// not disturb that read's connection, nor be announced over it.
TEST_F(MainWindowTest, CardsInTheSecondReaderLeaveTheFirstReadersConnectionAlone) {
    PcscdProcess pcscd;
    pcscd.Start();
    const auto image = BuildCardImage(DemoPerson());
    VirtualCard first(CardKind::ThaiT0, image);
    VirtualCard second(CardKind::ThaiT0, image, VpcdFirstPort + 1);
    OpenWindow();
    ASSERT_TRUE(WaitForPanel(0, QStringLiteral("Virtual PCD 00 01")));
    ASSERT_TRUE(first.Insert());
    ASSERT_TRUE(WaitForPanel(1, QStringLiteral("Card inserted")));
    form->Session->SetReadDelay(60000); // the read stays between its first and second step
    Find<QAbstractButton>("readButton")->click();
    ASSERT_TRUE(WaitForPanel(1, QStringLiteral("บัตรประชาชนไทย")));
    ASSERT_TRUE(form->ReadInProgress());
    const QString atr = Panel(2);

    Find<QPlainTextEdit>("logView")->clear();
    const auto seen = [&](bool present) {
        return WaitUntil([&] {
            return form->Session->CardPresent("Virtual PCD 00 01") == present && !form->Session->EventsWaiting();
        });
    };
    ASSERT_TRUE(second.Insert());
    ASSERT_TRUE(seen(true)) << "the service reports the second card";
    second.Remove();
    ASSERT_TRUE(seen(false)) << "and its removal";
    EXPECT_EQ(Panel(1), QStringLiteral("บัตรประชาชนไทย")) << "the second reader's card is not announced";
    EXPECT_EQ(Panel(2), atr);
    EXPECT_FALSE(Logged(QStringLiteral("Card Disconnected."))) << Log().join('\n').toStdString();
    EXPECT_TRUE(form->Session->HoldsConnection(Reader0.toStdString()));
    EXPECT_EQ(second.ApduCount(), 0) << "nothing is ever sent to the second reader";
}

// Manual mode after a read that got no data: the connection is closed and the read button is
// enabled again, so the clerk can try again without pulling the card (and after pulling it).
TEST_F(MainWindowTest, ManualModeCanReadAgainAfterAFailedRead) {
    PcscdProcess pcscd;
    pcscd.Start();
    OpenWindow();
    ASSERT_EQ(form->RunMode(), 0);
    form->Session->SetReadDelay(0);
    ASSERT_TRUE(WaitForPanel(0, QStringLiteral("Virtual PCD 00 01")));
    auto* start = Find<QAbstractButton>("readButton");
    auto* disconnect = Find<QAbstractButton>("disconnectButton");
    const auto image = BuildCardImage(DemoPerson());

    {
        SCOPED_TRACE("pulled during the read and put back");
        VirtualCard card(CardKind::ThaiT0, image);
        card.PullAtApdu(4); // inside step 2
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitUntil([&] { return start->isEnabled(); }));
        start->click();
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card"))) << Log().join('\n').toStdString();
        EXPECT_FALSE(disconnect->isVisible());
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitUntil([&] { return start->isEnabled(); })) << "the card put back can be read";
        start->click();
        ASSERT_TRUE(WaitUntil([&] { return !Text("citizenNumberValue").isEmpty(); })) << Log().join('\n').toStdString();
        EXPECT_TRUE(WaitUntil([&] { return disconnect->isVisible(); }));
        card.Remove();
        ASSERT_TRUE(WaitForPanel(1, QStringLiteral("No Card")));
    }
    {
        SCOPED_TRACE("stays in and answers an error");
        // A card whose file ends after two bytes: every read of a field is refused.
        VirtualCard card(CardKind::ThaiT0, std::vector<std::uint8_t>(image.begin(), image.begin() + 2));
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitUntil([&] { return start->isEnabled(); }));
        for (int attempt = 1; attempt <= 2; ++attempt) {
            SCOPED_TRACE("attempt " + std::to_string(attempt));
            Find<QPlainTextEdit>("logView")->clear();
            card.ClearApduLog();
            start->click();
            EXPECT_FALSE(AcceptNextMessageBox().isEmpty()) << "the failure is shown";
            ASSERT_TRUE(WaitUntil([&] { return Logged(QStringLiteral("Card Disconnected.")); }))
                << Log().join('\n').toStdString();
            EXPECT_FALSE(disconnect->isVisible());
            EXPECT_EQ(card.ApduLog().front(), "00A4040008A000000054480001") << "the read began again";
            ASSERT_TRUE(WaitUntil([&] { return start->isEnabled(); })) << "the read button can try again";
        }
    }
}

// A clerk who cannot use a mouse: Tab visits the controls in the page's order, the keys press the buttons, and a
// value that a click turns into a QR code does so on Space too.
TEST_F(MainWindowTest, TheKeyboardReachesTheControlsInThePagesOrder) {
    OpenWindow();
    std::vector<std::string> reached;
    QWidget* const first = Find<QWidget>("readModeButton");
    QWidget* widget = first;
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->isVisibleTo(form.get()) && widget->isEnabled() &&
            widget->window() == form.get())
            reached.push_back(widget->objectName().toStdString());
        widget = widget->nextInFocusChain();
    } while (widget != first && reached.size() < 100);
    // Manual mode, no card, no template: Print, Fill Form, the read button and the unticked fields' edits are
    // disabled.
    const std::vector<std::string> expected = {
        "readModeButton",
        "saveToLogButton",
        "readPhotoButton",
        "optionsButton",
        "aboutButton",
        "citizenNumberValue",
        "thaiNameValue",
        "englishNameValue",
        "birthDateValue",
        "birthDateEnglishValue",
        "sexValue",
        "sexEnglishValue",
        "addressValue",
        "issueDateValue",
        "issueDateEnglishValue",
        "expiryDateValue",
        "expiryDateEnglishValue",
        "roundAgeUpCheck",
        "customCheck1",
        "customCheck2",
        "customCheck3",
        "customCheck4",
        "photoRemark",
        "dataFolderEdit",
        "chooseFolderButton",
        "logView",
    };
    EXPECT_EQ(reached, expected);

    // A key reaches its button in the active window.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 10000));
    auto* saveToLog = Find<QToolButton>("saveToLogButton");
    const bool saving = saveToLog->isChecked();
    // A key clicks its button as a click shows it: pressed for a moment, then released.
    QTest::keyClick(form.get(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([&] { return saveToLog->isChecked() != saving; }, 5s)) << "Ctrl+L switches the data log";
    QTest::keyClick(form.get(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([&] { return form->RunMode() == 1; }, 5s)) << "Ctrl+M switches to Automatic mode";

    auto* birthDate = Find<QLabel>("birthDateValue");
    birthDate->setText(QStringLiteral("16 ม.ค. 2561"));
    birthDate->setFocus();
    QTest::keyClick(birthDate, Qt::Key_Space);
    EXPECT_EQ(Text("qrCaption"), Text("birthDateCaption")) << "Space on a value shows its QR code";
    EXPECT_EQ(birthDate->accessibleName(), QStringLiteral("เกิดวันที่ Date of Birth"));
}
