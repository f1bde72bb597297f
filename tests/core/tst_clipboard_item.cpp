// Clipboard items: the lazily built Base64 form, items given as Base64, byte comparison.
#include "clipboard/clipboard_item.h"
#include "test_support.h"

using namespace quiverly;
using namespace Qt::StringLiterals;

class TestClipboardItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Any Qt warning during a test fails it.
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void textItem()
    {
        // A text item carries neither image bytes nor Base64. It starts out unused and can be
        // marked used.
        auto item = ClipboardItem::makeText(QStringLiteral("hello"));
        QCOMPARE(item->type(), ClipboardItemType::text);
        QCOMPARE(item->text(), std::optional<QString>(u"hello"_s));
        QVERIFY(!item->imageBytes());
        QVERIFY(!item->base64Image());
        QVERIFY(!item->isUsed());
        item->setIsUsed(true);
        QVERIFY(item->isUsed());
    }

    void imageItemBase64IsBuiltOnceOnRequest()
    {
        // Arbitrary bytes. The test needs only that the same bytes go in and come out.
        const QByteArray bytes = QByteArray::fromHex("89504e470d0a1a0a00ff10");
        auto item = ClipboardItem::makeImage(bytes);
        const auto first = item->base64Image();
        QCOMPARE(first, std::optional<QString>(QString::fromLatin1(bytes.toBase64())));
        const auto second = item->base64Image();
        // isSharedWith holds only when both strings point at the same data, which shows that the
        // second call returned the stored string instead of encoding again.
        QVERIFY(second->isSharedWith(*first)); // kept, not rebuilt
    }

    void imageFromBase64_data()
    {
        QTest::addColumn<QString>("base64");
        QTest::addColumn<QByteArray>("bytes"); // empty: no item
        // In these rows, missing padding is still accepted, characters outside the alphabet are
        // rejected, and an empty string gives no item.
        QTest::newRow("canonical") << u"iVBORw0KGgo="_s << QByteArray::fromHex("89504e470d0a1a0a");
        QTest::newRow("no padding") << u"iVBORw0KGgo"_s << QByteArray::fromHex("89504e470d0a1a0a");
        QTest::newRow("not base64") << u"iVBOR w0K*Ggo="_s << QByteArray();
        QTest::newRow("empty") << QString() << QByteArray();
    }

    void imageFromBase64()
    {
        QFETCH(QString, base64);
        QFETCH(QByteArray, bytes);
        auto item = ClipboardItem::makeImageFromBase64(base64);
        // An empty expected byte array marks a row where no item may be made.
        if (bytes.isEmpty()) {
            QVERIFY(!item);
            return;
        }
        QVERIFY(item);
        QCOMPARE(item->type(), ClipboardItemType::image);
        QCOMPARE(item->imageBytes(), std::optional<QByteArray>(bytes));
        // Always the canonical encoding of the bytes.
        QCOMPARE(item->base64Image(), std::optional<QString>(QString::fromLatin1(bytes.toBase64())));
    }

    void imageBytesComparison()
    {
        // The buffer is 508 bytes: an 8-byte header followed by 500 filler bytes.
        const QByteArray bytes = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(500, 'a');
        auto item = ClipboardItem::makeImage(bytes);
        // A separate buffer with the same content, so a match must come from comparing content and
        // not from sharing data.
        const QByteArray sameContentOtherBuffer(bytes.constData(), bytes.size());
        QVERIFY(item->hasImageBytes(sameContentOtherBuffer, ClipboardItem::imageBytesHash(sameContentOtherBuffer)));
        const QByteArray other = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(500, 'b');
        QVERIFY(!item->hasImageBytes(other, ClipboardItem::imageBytesHash(other)));
        // A hash that matches by accident is not enough.
        QByteArray sameSize = bytes;
        sameSize[sameSize.size() - 1] = 'x';
        QVERIFY(!item->hasImageBytes(sameSize, item->imageHash()));
        // A text item never matches image bytes, even when given a matching hash.
        QVERIFY(!ClipboardItem::makeText(QStringLiteral("t"))->hasImageBytes(bytes, item->imageHash()));
    }
};

QUIVERLY_TEST_CORE_MAIN(TestClipboardItem)
#include "tst_clipboard_item.moc"
