/*
 * These tests cover the HTML layer under the extractor. HtmlDocument parses a page and answers
 * single, grouped and scoped selector queries in document order, and it can remove subtrees.
 * CompiledSelectorSet compiles the program's selectors so matchEach can answer all of them in one
 * walk of the tree, and that result must equal a per-selector querySelectorAll on fixtures and on
 * a shared corpus of saved pages. decodeHtml picks a charset from the BOM, the Content-Type
 * header, meta tags or the bytes themselves. It returns the chosen encoding with the body as
 * UTF-8, which HtmlDocument then parses.
 */
#include "extraction/url_product_extractor.h"
#include "html/compiled_selector_set.h"
#include "html/html_decoding.h"
#include "html/html_document.h"
#include "test_support.h"

#include <QDir>
#include <QFile>

using namespace quiverly;

namespace
{

// The shared directory: next to the repository, or next to the worktrees' parent.
QString sharedDir()
{
    // Three candidates are tried: the build-time path, the environment variable, then two levels
    // up from the build-time path. An unset environment variable gives an empty candidate, which
    // the isEmpty check skips. If no candidate has corpus/pages, the build-time path is returned,
    // and the corpus test then finds no files.
    for (const QString& candidate : {QStringLiteral(QUIVERLY_SHARED_DIR), qEnvironmentVariable("QUIVERLY_SHARED_DIR"),
             QStringLiteral(QUIVERLY_SHARED_DIR "/../../shared")}) {
        const QString path = QDir::cleanPath(candidate);
        if (!candidate.isEmpty() && QDir(path + QStringLiteral("/corpus/pages")).exists()) {
            return path;
        }
    }
    return QStringLiteral(QUIVERLY_SHARED_DIR);
}

// simplified collapses the whitespace that element text keeps from line breaks in the markup.
QStringList texts(const QList<HtmlElement>& elements)
{
    QStringList result;
    for (const HtmlElement& element : elements) {
        result.append(element.text().simplified());
    }
    return result;
}

// Has no doctype, so the parser treats it as quirks mode. It has a .product nested in a .product,
// each holding a .price, three breadcrumb items, a comment inside a paragraph and an href in
// capitals.
const char* kStructurePage = R"(<html><body>
<div class="outer product"><div class="inner product"><span class="price">1</span></div>
<span class="price">2</span></div>
<ul class="breadcrumb"><li><a>Home</a></li><li><a>Chairs</a></li><li><a>Oak</a></li></ul>
<p id="p1" data-x="A">one <b>two</b><!-- hidden --> three</p>
<div class="spec-table"><table><tr><td>W</td><td>10</td></tr></table></div>
<a href="/x/PRODUCT.JPG">img</a><h1>Title</h1>
</body></html>)";

} // namespace

class TestHtmlDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void everySelectorOfTheProgramCompiles()
    {
        // The count guards against the list silently shrinking. QVERIFY2 prints the selector that
        // fails to compile.
        const QStringList selectors = UrlProductExtractor::ownSelectors();
        QVERIFY(selectors.size() > 150);
        for (const QString& selector : selectors) {
            QVERIFY2(CssSelector::get(selector).isValid(), qPrintable(selector));
        }
    }

    void groupsComeBackInDocumentOrderWithoutDuplicates()
    {
        const HtmlDocument document(kStructurePage);
        // The library answers groups selector by selector and repeats nested matches.
        QCOMPARE(texts(document.querySelectorAll(QStringLiteral("h1, .price, .product .price"))),
            (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("Title")}));
        // The first match in document order wins, not the first selector in the group, so "1"
        // comes before "Title".
        QCOMPARE(document.querySelector(QStringLiteral("h1, .price")).text(), QStringLiteral("1"));
        QCOMPARE(document.querySelectorAll(QStringLiteral(".product")).size(), 2);
    }

    void elementsExposeTagAttributesAndText()
    {
        const HtmlDocument document(kStructurePage);
        // Attribute names are looked up regardless of case, and a missing one gives nullopt. Text
        // joins child text and drops the comment. A default HtmlElement acts as empty rather than
        // failing.
        const HtmlElement p = document.querySelector(QStringLiteral("#p1"));
        QCOMPARE(p.tagName(), QStringLiteral("p"));
        QCOMPARE(p.attribute(u"data-x"), std::optional<QString>(QStringLiteral("A")));
        QCOMPARE(p.attribute(u"DATA-X"), std::optional<QString>(QStringLiteral("A")));
        QVERIFY(!p.attribute(u"missing"));
        QCOMPARE(p.text(), QStringLiteral("one two three"));
        QVERIFY(HtmlElement().text().isEmpty());
        QVERIFY(!HtmlElement().attribute(u"x"));
        // Attribute values compare case-insensitively, as the selector engine does.
        QVERIFY(document.querySelector(QStringLiteral("a[href*=\"product\"]")));
    }

    void scopedQueriesLookBelowTheScope()
    {
        const HtmlDocument document(kStructurePage);
        const HtmlElement outer = document.querySelector(QStringLiteral(".outer"));
        // The scope element is excluded even though outer is itself a .product. The result is
        // inner .product, whose text is "1", followed by the two spans.
        QCOMPARE(texts(document.querySelectorAll(QStringLiteral(".product, .price"), outer)),
            (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2")}));
        QCOMPARE(document.querySelector(QStringLiteral("td"), document.querySelector(QStringLiteral("tr"))).text(),
            QStringLiteral("W"));
    }

    void removalTakesTheSubtree()
    {
        HtmlDocument document(kStructurePage);
        // Removing .outer takes both .price spans with it but leaves the h1 outside it in place.
        document.remove(document.querySelector(QStringLiteral(".outer")));
        QCOMPARE(document.querySelectorAll(QStringLiteral(".price")).size(), 0);
        QCOMPARE(document.querySelector(QStringLiteral("h1")).text(), QStringLiteral("Title"));
    }

    void invalidSelectorMatchesNothing()
    {
        const HtmlDocument document(kStructurePage);
        // A malformed selector must report invalid and match nothing rather than throw or return
        // stray elements.
        QVERIFY(!CssSelector::get(QStringLiteral("[[[")).isValid());
        QVERIFY(document.querySelectorAll(QStringLiteral("[[[")).isEmpty());
    }

    void structuralPseudoClasses_data()
    {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("expected");
        // nth-last-child(2) counts from the end of the three items, so it picks the middle one,
        // "Chairs".
        QTest::newRow("last-child") << QStringLiteral(".breadcrumb li:last-child a") << QStringLiteral("Oak");
        QTest::newRow("nth-last-child") << QStringLiteral(".breadcrumb li:nth-last-child(2) a")
                                        << QStringLiteral("Chairs");
        QTest::newRow("first-of-type") << QStringLiteral("[class*=\"breadcrumb\"] li:first-of-type a")
                                       << QStringLiteral("Home");
        QTest::newRow("substring table") << QStringLiteral("[class*=\"spec\"] table td") << QStringLiteral("W");
    }

    void structuralPseudoClasses()
    {
        QFETCH(QString, selector);
        QFETCH(QString, expected);
        const HtmlDocument document(kStructurePage);
        QCOMPARE(document.querySelector(selector).text(), expected);
        // Each of these selectors must also compile to the fast path, and with firstOnly set,
        // matchEach must find the same single element.
        const CompiledSelectorSet set({selector});
        QVERIFY(set.entry(0).fast.has_value());
        const auto matches = document.matchEach(set, true);
        QCOMPARE(matches.at(0).size(), 1);
        QCOMPARE(matches.at(0).first().text(), expected);
    }

    // The one-walk matcher must give exactly what the library gives, selector by selector, on the
    // fixture, on pages whose letter case only quirks mode folds, and on every saved page.
    void oneWalkMatchingAgreesWithTheLibrary()
    {
        const QStringList selectors = UrlProductExtractor::ownSelectors();
        const CompiledSelectorSet set(selectors);
        // Quirks mode (no doctype) matches class names and identifiers regardless of letter case,
        // standards mode does not; attribute values match regardless of case in both.
        const QByteArray mixedCase
            = R"(<div class="Product-Title"><h1 ID="product-title" class="PRICE">Chaise</h1></div>
<div class="PRODUCT-DESCRIPTION"><p>Texte</p></div><span class="price" data-price="1">9 €</span>
<div class="breadcrumb"><a href="/X/Brand/acme">Acme</a></div><img SRC="a.jpg" srcset="a.jpg 1x" class="x" class="price">)";
        // The same mixed-case markup is tested twice: without a doctype, where quirks mode folds
        // class and id case, and with one, where it does not. The img carries a repeated class
        // attribute.
        QList<std::pair<QString, QByteArray>> pages{{QStringLiteral("fixture"), QByteArray(kStructurePage)},
            {QStringLiteral("quirks"), mixedCase}, {QStringLiteral("standards"), "<!DOCTYPE html>" + mixedCase}};
        const QDir corpus(sharedDir() + QStringLiteral("/corpus/pages"));
        const bool withCorpus = corpus.exists();
        // Files that fail to open are skipped. A missing directory lists nothing, leaving only the
        // three fixtures.
        for (const QString& name : corpus.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
            QFile file(corpus.filePath(name));
            if (file.open(QIODevice::ReadOnly)) {
                pages.append({name, file.readAll()});
            }
        }
        // When the corpus exists, fewer than about a hundred pages means it was not read properly.
        QVERIFY(!withCorpus || pages.size() > 100);
        int fastSelectors = 0;
        for (qsizetype s = 0; s < set.size(); ++s) {
            fastSelectors += set.entry(s).fast ? 1 : 0;
        }
        // At most two selectors may fall back to the slow path.
        QVERIFY2(fastSelectors >= set.size() - 2, "nearly every selector of the program takes the fast path");
        for (const auto& [name, page] : std::as_const(pages)) {
            const HtmlDocument document(page);
            // The false argument collects every match per selector, and true keeps only the first.
            // The first list must equal the library's list cut to at most one element, and it is
            // empty when there is no match.
            const QList<QList<HtmlElement>> all = document.matchEach(set, false);
            const QList<QList<HtmlElement>> first = document.matchEach(set, true);
            for (qsizetype s = 0; s < set.size(); ++s) {
                const QList<HtmlElement> expected = document.querySelectorAll(selectors.at(s));
                QVERIFY2(all.at(s) == expected,
                    qPrintable(QStringLiteral("%1 in %2: %3 vs %4")
                                   .arg(selectors.at(s), name)
                                   .arg(all.at(s).size())
                                   .arg(expected.size())));
                QCOMPARE(first.at(s), expected.mid(0, 1));
            }
        }
        // The skip comes after all checks, so the fixtures are still verified and a missing corpus
        // shows as skipped rather than passed.
        if (!withCorpus) {
            QSKIP("The shared corpus (../shared/corpus/pages) is absent: only the fixtures were checked.");
        }
    }

    // The rows set the order of precedence: a BOM beats the header, and the header beats both meta
    // tags and valid UTF-8, which is why the utf-8 bytes decode wrongly in the third row. Meta
    // tags apply when the header names no charset. Without either, bytes that are valid UTF-8 are
    // read as UTF-8, and other bytes as windows-1252. ISO-8859-1 and latin1 are reported as
    // windows-1252.
    void decodingChoosesTheCharset_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("text");
        const QByteArray utf8 = QStringLiteral("<p>Crème brûlée</p>").toUtf8();
        const QByteArray latin1 = QStringLiteral("<p>Crème brûlée</p>").toLatin1();
        QTest::newRow("utf-8 without charset")
            << utf8 << QByteArray("text/html") << QStringLiteral("UTF-8") << QStringLiteral("Crème brûlée");
        QTest::newRow("latin-1 without charset")
            << latin1 << QByteArray("text/html") << QStringLiteral("windows-1252") << QStringLiteral("Crème brûlée");
        QTest::newRow("header charset wins over valid utf-8")
            << utf8 << QByteArray("text/html; charset=ISO-8859-1") << QStringLiteral("windows-1252")
            << QStringLiteral("CrÃ¨me brÃ»lÃ©e");
        QTest::newRow("quoted header charset") << latin1 << QByteArray("text/html;charset=\"latin1\"")
                                               << QStringLiteral("windows-1252") << QStringLiteral("Crème brûlée");
        QTest::newRow("meta charset") << QByteArray("<meta charset=\"iso-8859-1\">") + latin1 << QByteArray()
                                      << QStringLiteral("windows-1252") << QStringLiteral("Crème brûlée");
        QTest::newRow("http-equiv") << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; "
                                                  "charset=windows-1252\">")
                + QByteArray("<p>\x80 5</p>")
                                    << QByteArray("text/html") << QStringLiteral("windows-1252")
                                    << QStringLiteral("€ 5");
        QTest::newRow("bom beats header")
            << QByteArray("\xEF\xBB\xBF") + utf8 << QByteArray("text/html; charset=latin1") << QStringLiteral("UTF-8")
            << QStringLiteral("Crème brûlée");
        QTest::newRow("windows-1251 header")
            << QByteArray("<p>\xd7\xe0\xe9</p>") << QByteArray("text/html; charset=windows-1251")
            << QStringLiteral("windows-1251") << QStringLiteral("Чай");
    }

    void decodingChoosesTheCharset()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, encoding);
        QFETCH(QString, text);
        // An absent result means decoding was refused. The encoding name is compared in lower
        // case, so its letter case does not matter.
        const auto decoded = decodeHtml(body, contentType);
        QVERIFY(decoded);
        QCOMPARE(decoded->encoding.toLower(), encoding.toLower());
        const HtmlDocument document(decoded->utf8);
        QCOMPARE(document.querySelector(QStringLiteral("p")).text(), text);
    }

    void declaredUtf8ThatIsNotUtf8IsRefused()
    {
        // A declared UTF-8 charset with bytes that are not UTF-8 is refused outright rather than
        // decoded with another charset.
        QVERIFY(!decodeHtml(QByteArray("<p>caf\xe9</p>"), "text/html; charset=utf-8"));
    }
};

QUIVERLY_TEST_CORE_MAIN(TestHtmlDocument)
#include "tst_html_document.moc"
