/*
 * Tests the checked XML layer and its text-file helpers. readXmlFile reads a path and parseXmlText
 * reads a string into a result that converts to bool. The result carries a JUCE root element, a
 * ReadProblem code and a reason, and readXmlFile prefixes the reason with the quoted path.
 * scanXmlText walks the same text and reports elements and attributes to an XmlVisitor instead of
 * building a tree. The tests require it to report the same tree and to refuse the same input with
 * the same problem and reason. Limits come from XmlLimits (maxBytes) and from fixed bounds that
 * the cases place at 256 levels and 16384 references. readTextFile and TextLines cover plain text,
 * bounded in size and split into lines.
 */
#include "platform/CheckedXml.h"
#include "support/TempHome.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using velta::ReadProblem;
using velta::test::TempHomeTest;

namespace
{
    // Opens levels elements then closes them all, so nested(n) has depth n and is 7n bytes long.
    std::string nested (int levels)
    {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "<e>";
        for (int i = 0; i < levels; ++i)
            text += "</e>";
        return text;
    }

    // What a scan reports, one line per event.
    struct RecordingVisitor : velta::XmlVisitor
    {
        // Each callback becomes one string, so a whole scan can be compared as a list with
        // treeEvents.
        void startElement (std::string_view name, int depth) override { events.push_back ("start " + std::string (name) + " " + std::to_string (depth)); }
        void attribute (std::string_view name, std::string_view value) override { events.push_back (std::string (name) + "=" + std::string (value)); }
        void endElement (std::string_view name, int depth) override { events.push_back ("end " + std::string (name) + " " + std::to_string (depth)); }
        std::vector<std::string> events;
    };

    // The same events from the tree JUCE's parser builds.
    void treeEvents (const juce::XmlElement& e, int depth, std::vector<std::string>& events)
    {
        // Root has depth 0. Text children are skipped, as RecordingVisitor records no text, so
        // both lists describe only elements and attributes.
        events.push_back ("start " + e.getTagName().toStdString() + " " + std::to_string (depth));
        for (int i = 0; i < e.getNumAttributes(); ++i)
            events.push_back (e.getAttributeName (i).toStdString() + "=" + e.getAttributeValue (i).toStdString());
        for (auto* child : e.getChildIterator())
            if (! child->isTextElement())
                treeEvents (*child, depth + 1, events);
        events.push_back ("end " + e.getTagName().toStdString() + " " + std::to_string (depth));
    }

    // One attribute value made of count "&amp;" references. 16384 sits at the limit and 16385 is
    // one past it.
    std::string manyReferences (int count)
    {
        std::string text = "<r v=\"";
        for (int i = 0; i < count; ++i)
            text += "&amp;";
        return text + "\"/>";
    }
} // namespace

using CheckedXml = TempHomeTest;

TEST_F (CheckedXml, ReadsWellFormedFilesWithTheirTextsIntact)
{
    // The file mixes a byte order mark, a declaration ending in CRLF, comments before and after
    // the root, a single-quoted value, named and numeric references, CDATA and a space before the
    // end tag's ">".
    const auto path = home.writeFile ("show/bank.xml",
                                      "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                      "<!-- written by hand -->\n"
                                      "<bank name='Lumi\xc3\xa8re &amp; &lt;Co&gt;' tempo=\"120\" note=\"&quot;&apos;&#65;&#x20AC;&#10;\">\n"
                                      "  <preset name=\"A\"/><![CDATA[<not a tag>]]>\n"
                                      "</bank >\n<!-- end -->\n");

    const auto result = velta::readXmlFile (path);
    ASSERT_TRUE (result) << result.reason;
    EXPECT_EQ (result.problem, ReadProblem::none);
    EXPECT_TRUE (result.root->hasTagName ("bank"));
    EXPECT_EQ (result.root->getStringAttribute ("name").toStdString(), "Lumi\xc3\xa8re & <Co>");
    // &#65; becomes A, &#x20AC; becomes the three UTF-8 bytes E2 82 AC, and &#10; becomes a
    // newline.
    EXPECT_EQ (result.root->getStringAttribute ("note").toStdString(), "\"'A\xe2\x82\xac\n");
    ASSERT_NE (result.root->getChildByName ("preset"), nullptr);
    // CDATA content comes back as text, not as a tag.
    EXPECT_EQ (result.root->getAllSubText().trim().toStdString(), "<not a tag>");

    // What JUCE writes, control characters and all, reads back the same.
    juce::XmlElement written ("REGISTRYKEY");
    // The value mixes tab, bell, CRLF, a four-byte UTF-8 character and markup characters. Raw
    // control characters are refused further down, so this passes only if JUCE's writer puts them
    // in a form the checker accepts.
    written.setAttribute ("data", juce::String::fromUTF8 ("tab\tbell\x07 line\r\n \xf0\x9f\x92\xa1 <&>\"'"));
    const auto reread = velta::parseXmlText (written.toString().toStdString());
    ASSERT_TRUE (reread) << reread.reason;
    // false asks for attributes in the same order as well as equal.
    EXPECT_TRUE (reread.root->isEquivalentTo (&written, false));
}

TEST_F (CheckedXml, ScanSeesTheTreeThatTheParserBuilds)
{
    juce::XmlElement written ("REGISTRYKEY");
    written.setAttribute ("data", juce::String::fromUTF8 ("tab\tbell\x07 line\r\n \xf0\x9f\x92\xa1 <&>\"'"));
    written.createNewChildElement ("child")->setAttribute ("v", 0.5);

    // A hand-written file, JUCE's own output with a child element, and the smallest possible
    // document.
    const std::string texts[] = {
        "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- c -->\n"
        "<bank name='Lumi\xc3\xa8re &amp; &lt;Co&gt;' note=\"&quot;&apos;&#65;&#x20AC;&#10;&#x1F4A1;x\">\n"
        "  <preset name=\"A\"/><![CDATA[<not a tag>]]>text &amp; more<preset name=\"B\" a='1' b=\"\"></preset>\n"
        "  <deep><er><est/></er></deep>"
        "</bank >\n<!-- end -->\n",
        written.toString().toStdString(),
        "<r/>",
    };

    for (const auto& text : texts)
    {
        const auto tree = velta::parseXmlText (text);
        ASSERT_TRUE (tree) << tree.reason;
        std::vector<std::string> expected;
        treeEvents (*tree.root, 0, expected);

        RecordingVisitor visitor;
        std::string reason;
        // The scanner must accept each text and produce exactly the event list built from the
        // parsed tree.
        ASSERT_EQ (velta::scanXmlText (text, visitor, reason), ReadProblem::none) << reason;
        EXPECT_EQ (visitor.events, expected);
    }

    // Refused for its size like the parser does.
    RecordingVisitor visitor;
    std::string reason;
    velta::XmlLimits small;
    small.maxBytes = 3;
    // "<r/>" is four bytes against a limit of three. The empty event list shows that the size is
    // refused before any callback.
    EXPECT_EQ (velta::scanXmlText ("<r/>", visitor, reason, small), ReadProblem::tooLarge);
    EXPECT_TRUE (visitor.events.empty());
}

TEST_F (CheckedXml, RefusesEachKindOfBadFileWithItsReason)
{
    struct Case
    {
        const char* what;
        std::string text;
        ReadProblem problem;
        const char* reason;
    };

    const Case cases[] = {
        { "a byte that starts no character", "<r a=\"\xff\"/>", ReadProblem::invalidUtf8, "is not valid UTF-8 (line 1)" },
        { "a cut sequence at the end", "<r/>\n\n\xe2\x82", ReadProblem::invalidUtf8, "is not valid UTF-8 (line 3)" },
        { "an overlong form", "<r a=\"\xc0\xaf\"/>", ReadProblem::invalidUtf8, "not valid UTF-8" },
        { "an overlong three-byte form", "<r a=\"\xe0\x80\xaf\"/>", ReadProblem::invalidUtf8, "not valid UTF-8" },
        { "a surrogate", "<r a=\"\xed\xa0\x80\"/>", ReadProblem::invalidUtf8, "not valid UTF-8" },
        { "above U+10FFFF", "<r a=\"\xf4\x90\x80\x80\"/>", ReadProblem::invalidUtf8, "not valid UTF-8" },
        { "a zero byte", std::string ("<r a=\"x\0y\"/>", 12), ReadProblem::controlCharacter, "control character" },
        { "a raw control character", "<r>\x01</r>", ReadProblem::controlCharacter, "control character" },
        { "a recursive entity", "<!DOCTYPE r [<!ENTITY a \"&a;&a;\">]><r>&a;</r>", ReadProblem::documentType, "declares a document type" },
        { "a SYSTEM document type", "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"/etc/passwd\"><r>&x;</r>", ReadProblem::documentType,
          "declares a document type, which is not read (line 2)" },
        { "an entity declared in an element", "<r><!ENTITY a \"b\"></r>", ReadProblem::entityDeclaration, "declares entities" },
        { "an undeclared entity", "<r>&nbsp;</r>", ReadProblem::entityReference, "refers to the entity &nbsp;" },
        { "an entity in an attribute", "<r a=\"&x;\"/>", ReadProblem::entityReference, "&x;" },
        { "an instruction after the declaration", "<?xml version=\"1.0\"?><?pi x?><r/>", ReadProblem::processingInstruction, "processing instructions" },
        { "an instruction followed by text", "<r><?pi x?>text</r>", ReadProblem::processingInstruction, "processing instructions" },
        { "an instruction after the root", "<r/><?pi?>", ReadProblem::processingInstruction, "processing instructions" },
        { "a stylesheet first", "<?xml-stylesheet href=\"a\"?><r/>", ReadProblem::processingInstruction, "processing instructions" },
        { "257 levels", nested (257), ReadProblem::tooDeep, "nests elements deeper than 256 levels" },
        { "30,000 levels", nested (30000), ReadProblem::tooDeep, "deeper than 256" },
        { "30,000 open levels", nested (30000).substr (0, 90000), ReadProblem::tooDeep, "deeper" },
        { "a value of too many references", manyReferences (16385), ReadProblem::tooManyReferences, "more than 16384 references" },
        { "nothing", "", ReadProblem::notWellFormed, "there is no element" },
        { "only a declaration", "<?xml version=\"1.0\"?>", ReadProblem::notWellFormed, "there is no element" },
        { "an unclosed declaration", "<?xml version=\"1.0\"", ReadProblem::notWellFormed, "the XML declaration is not closed" },
        { "an unclosed element", "<r><a>", ReadProblem::notWellFormed, "<a> is not closed" },
        { "a wrong end tag", "<r><a></b></r>", ReadProblem::notWellFormed, "<a> closed by </b>" },
        { "an end tag first", "</r>", ReadProblem::notWellFormed, "a tag without a name" },
        { "two roots", "<r/><s/>", ReadProblem::notWellFormed, "more after the end of the root element" },
        { "text before the root", "x<r/>", ReadProblem::notWellFormed, "text before the first element" },
        { "a space before the name", "< r/>", ReadProblem::notWellFormed, "a tag without a name" },
        { "an unquoted value", "<r a=1/>", ReadProblem::notWellFormed, "without quotes" },
        { "no space between attributes", "<r a=\"1\"b=\"2\"/>", ReadProblem::notWellFormed, "a broken attribute" },
        { "an unclosed value", "<r a=\"1/>", ReadProblem::notWellFormed, "not closed" },
        { "a \"<\" in a value", "<r a=\"<\"/>", ReadProblem::notWellFormed, "\"<\" in an attribute value" },
        { "a bare ampersand", "<r>a & b</r>", ReadProblem::notWellFormed, "an \"&\" that starts no reference" },
        { "a reference to zero", "<r>&#0;</r>", ReadProblem::notWellFormed, "a broken character reference" },
        { "a reference to a surrogate", "<r>&#xD800;</r>", ReadProblem::notWellFormed, "a broken character reference" },
        { "a reference too large", "<r>&#x110000;</r>", ReadProblem::notWellFormed, "a broken character reference" },
        { "a reference without digits", "<r>&#x;</r>", ReadProblem::notWellFormed, "a broken character reference" },
        { "an unclosed comment", "<r><!-- x</r>", ReadProblem::notWellFormed, "a comment is not closed" },
        { "an unclosed CDATA section", "<r><![CDATA[x</r>", ReadProblem::notWellFormed, "a CDATA section is not closed" },
        { "a stray declaration", "<r><!ELEMENT r ANY></r>", ReadProblem::notWellFormed, "a declaration" },
    };

    for (const auto& c : cases)
    {
        // The parser, the scanner and a file holding the same bytes must agree on the problem and
        // the reason. The file's reason is the quoted path, a space, then the text's reason.
        const auto text = velta::parseXmlText (c.text);
        EXPECT_FALSE (text) << c.what;
        EXPECT_EQ (text.problem, c.problem) << c.what << ": " << text.reason;
        EXPECT_NE (text.reason.find (c.reason), std::string::npos) << c.what << ": " << text.reason;

        RecordingVisitor visitor;
        std::string reason;
        EXPECT_EQ (velta::scanXmlText (c.text, visitor, reason), c.problem) << c.what;
        EXPECT_EQ (reason, text.reason) << c.what;

        const auto path = home.writeFile ("bad.xml", c.text);
        const auto file = velta::readXmlFile (path);
        EXPECT_FALSE (file) << c.what;
        EXPECT_EQ (file.problem, c.problem) << c.what;
        EXPECT_EQ (file.reason, "\"" + path + "\" " + text.reason) << c.what;
    }

    // The limits hold at their edges.
    EXPECT_TRUE (velta::parseXmlText (nested (256))) << "256 levels";
    // At the limits themselves, 256 levels and 16384 references still parse, and so does a
    // 20,000-character text around two references.
    EXPECT_TRUE (velta::parseXmlText (manyReferences (16384))) << "16384 references";
    // A long text run holding two references still parses.
    EXPECT_TRUE (velta::parseXmlText ("<r>" + std::string (20000, 'a') + "&amp;&#x41;" + "</r>"));
}

TEST_F (CheckedXml, RefusesSpecialAndOversizedFilesWithoutBlocking)
{
    const auto fifo = home.path() + "/fifo.xml";
    // A FIFO, a link to /dev/zero, a link that points to itself and a folder: none of them is a
    // regular file to read.
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    const auto zero = home.path() + "/zero.xml";
    std::filesystem::create_symlink ("/dev/zero", zero);
    const auto loop = home.path() + "/loop.xml";
    std::filesystem::create_symlink (loop, loop);
    const auto folder = home.path() + "/folder.xml";
    std::filesystem::create_directories (folder);

    // The link to /dev/zero is refused as not regular, so the link's target is what gets checked.
    // The self-link cannot be opened at all, and an empty path counts as missing.
    const std::pair<std::string, ReadProblem> cases[] = {
        { fifo, ReadProblem::notRegularFile },
        { zero, ReadProblem::notRegularFile },
        { folder, ReadProblem::notRegularFile },
        { home.path() + "/missing.xml", ReadProblem::missing },
        { home.path() + "/missing/inner.xml", ReadProblem::missing },
        { "", ReadProblem::missing },
        { loop, ReadProblem::cannotOpen },
    };

    for (const auto& [path, problem] : cases)
    {
        // A reader that opened the FIFO would wait for a writer: give it one after a
        // deadline so the test fails instead of hanging.
        auto read = std::async (std::launch::async, [p = path] { return velta::readXmlFile (p); });
        // The reader runs on its own thread with a copy of the path, so a read stuck on the FIFO
        // shows up as a timeout here.
        if (read.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        {
            // Opening the FIFO for writing releases a reader waiting in open, so wait() returns
            // and the test fails instead of hanging.
            const int writer = ::open (fifo.c_str(), O_WRONLY | O_NONBLOCK);
            read.wait();
            ::close (writer);
            FAIL() << path << " blocked the reader";
        }
        const auto result = read.get();
        EXPECT_FALSE (result) << path;
        EXPECT_EQ (result.problem, problem) << path << ": " << result.reason;
        // Every reason names the path in quotes.
        EXPECT_NE (result.reason.find ("\"" + path + "\""), std::string::npos) << result.reason;
    }

    // A link to a regular file is read as the file.
    const auto real = home.writeFile ("real.xml", "<r/>");
    std::filesystem::create_symlink (real, home.path() + "/link.xml");
    // A link to a regular file is followed and read.
    EXPECT_TRUE (velta::readXmlFile (home.path() + "/link.xml"));

    // The size limit: the file and the text alike.
    velta::XmlLimits small;
    small.maxBytes = 10;
    // "<r>...</r>" is exactly 10 bytes and passes maxBytes 10. The next file is 12 bytes and is
    // refused.
    EXPECT_TRUE (velta::readXmlFile (home.writeFile ("ten.xml", "<r>...</r>"), small));
    const auto large = velta::readXmlFile (home.writeFile ("eleven.xml", "<r>.....</r>"), small);
    EXPECT_EQ (large.problem, ReadProblem::tooLarge);
    EXPECT_NE (large.reason.find ("is larger than 10 bytes"), std::string::npos) << large.reason;
    // The same limit applies to text passed straight to the parser.
    EXPECT_EQ (velta::parseXmlText ("<r>.....</r>", small).problem, ReadProblem::tooLarge);
}

TEST_F (CheckedXml, TextFilesAreBoundedAndSplitIntoLinesOfAnyLength)
{
    std::string contents = "unchanged", reason;
    // 7 bytes of "first\r\n", 100000 x's and 6 bytes of "\n\nlast" make 100013 bytes, which is
    // exactly the limit passed in.
    const auto path = home.writeFile ("patch.txt", "first\r\n" + std::string (100000, 'x') + "\n\nlast");
    ASSERT_EQ (velta::readTextFile (path, contents, reason, 100013), ReadProblem::none) << reason;

    // Lines split at "\n" and lose a trailing "\r". The empty line is kept, and the last line is
    // returned without a final newline.
    velta::TextLines lines (contents);
    std::string_view line;
    std::vector<std::string> all;
    while (lines.next (line))
        all.emplace_back (line);
    EXPECT_EQ (all, (std::vector<std::string> { "first", std::string (100000, 'x'), "", "last" }));
    // After the last line the counter stands at 4, the number of lines returned.
    EXPECT_EQ (lines.getLineNumber(), 4u);

    std::string kept = "unchanged";
    EXPECT_EQ (velta::readTextFile (path, kept, reason, 100012), ReadProblem::tooLarge);
    // One byte under the file's size is refused, and the output string is left untouched.
    EXPECT_EQ (kept, "unchanged");

    // An empty file reads as fine and replaces the output with an empty string.
    EXPECT_EQ (velta::readTextFile (home.writeFile ("empty.txt", ""), kept, reason), ReadProblem::none);
    EXPECT_EQ (kept, "");

    velta::TextLines ended ("a\n");
    ASSERT_TRUE (ended.next (line));
    EXPECT_EQ (line, "a");
    // A trailing newline ends the last line and adds no empty one after it.
    EXPECT_FALSE (ended.next (line));
}
