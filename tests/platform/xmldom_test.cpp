/*
 * Checks the XML reader at two levels: XmlDocument, which builds a tree of nodes from memory or a
 * file, and XmlParser, the expat wrapper that hands events to handlers of its owner. The document
 * tests cover the shape of the tree, the limits on entities and nesting, the encodings, and the
 * reason given when a load fails. Failed file loads must also leave one line on the debug channel,
 * while failed loads from memory leave none. The parser tests feed input in pieces and check
 * events, error positions and the outcome of file reads.
 */
#include "platform/xmldom.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/scratch.h"
#include "tests/support/trace_recorder.h"

namespace {

using namespace platform;

// Nine levels of entities, each ten of the one below: a billion characters from a few hundred
// bytes; the reference to the top one is on line 2, column 4.
std::string amplified_entities() {
  std::string xml = "<!DOCTYPE l [<!ENTITY l0 'lol'>";
  for (int i = 1; i <= 9; ++i) {
    xml += "<!ENTITY l" + std::to_string(i) + " '";
    // Ten references to the level below, so l1 holds 10 copies of l0, l2 holds 100, and l9 a
    // billion.
    for (int k = 0; k < 10; ++k) xml += "&l" + std::to_string(i - 1) + ";";
    xml += "'>";
  }
  return xml + "]>\n<l>&l9;</l>";
}

std::unique_ptr<XmlDocument> parse(std::string_view xml, XmlLoadError* error = nullptr) {
  return XmlDocument::load_xml(xml, error);
}

XmlLoadError load_error(std::string_view xml) {
  XmlLoadError error = XmlLoadError::none;
  auto doc = parse(xml, &error);
  // Checked on each call: a document comes back exactly when no error is reported.
  EXPECT_EQ(doc == nullptr, error != XmlLoadError::none);
  return error;
}

// Documents written to a scratch folder removed with the test.
class XmlFiles : public ::testing::Test {
 protected:
  // Returns the full path, so that a call can be passed straight to XmlDocument::load().
  std::string write(const std::string& name, std::string_view content) {
    const std::string path = _dir / name;
    scratch::write_file(path, std::string(content));
    return path;
  }
  scratch::Folder _dir;
};

TEST(XmlDom, NamesAndAttributesAsWritten) {
  // The prefixes x and XSI are declared nowhere, and XSI:TYPE differs from xsi:type only in case.
  // Both must survive as separate attributes, which holds only while names are neither resolved
  // nor folded.
  auto doc = parse(
      R"(<bxf xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><x:part XSI:TYPE="a &amp; b" )"
      R"(xsi:type="Box" id=""/></bxf>)");
  ASSERT_TRUE(doc);
  const XmlNode* root = doc->document_element();
  EXPECT_EQ(root->node_type(), XmlNodeType::element);
  EXPECT_EQ(root->node_name(), "bxf");
  EXPECT_EQ(root->node_value(), "");
  // A namespace declaration is listed like an ordinary attribute.
  ASSERT_EQ(root->attributes().size(), 1u);
  EXPECT_EQ(root->attributes()[0].node_name(), "xmlns:xsi");
  ASSERT_EQ(root->children().size(), 1u);
  const XmlNode* part = root->children()[0];
  EXPECT_EQ(part->node_name(), "x:part");
  std::vector<std::pair<std::string, std::string>> attrs;
  for (const XmlNode& a : part->attributes()) {
    EXPECT_EQ(a.node_type(), XmlNodeType::attribute);
    attrs.emplace_back(a.node_name(), a.node_value());
  }
  EXPECT_EQ(attrs, (std::vector<std::pair<std::string, std::string>>{
                       {"XSI:TYPE", "a & b"}, {"xsi:type", "Box"}, {"id", ""}}));
}

TEST(XmlDom, WhiteSpaceBetweenElementsIsNoNodeButEverythingElseIs) {
  auto doc = parse(
      "<r>\n  <a/>\r\n\t<b/> text <!-- note --><![CDATA[ <raw> ]]><?pi some data?>"
      "<![CDATA[]]></r>");
  ASSERT_TRUE(doc);
  std::vector<std::tuple<XmlNodeType, std::string, std::string>> nodes;
  for (const XmlNode* c : doc->document_element()->children())
    nodes.emplace_back(c->node_type(), c->node_name(), c->node_value());
  using T = XmlNodeType;
  // The blanks before <a/> and <b/> are gone, but " text " keeps its own because it is not white
  // space alone. An empty CDATA section still counts as a node.
  EXPECT_EQ(nodes, (std::vector<std::tuple<XmlNodeType, std::string, std::string>>{
                       {T::element, "a", ""},
                       {T::element, "b", ""},
                       {T::text, "#text", " text "},
                       {T::comment, "#comment", " note "},
                       {T::cdata_section, "#cdata-section", " <raw> "},
                       {T::processing_instruction, "pi", "some data"},
                       {T::cdata_section, "#cdata-section", ""},
                   }));
}

TEST(XmlDom, TextIsTrimmedDescendantCharacterData) {
  auto doc = parse(
      "<r a=' 1 2 '>"
      "<plain>\n  2,5 \t</plain>"
      "<split>one&amp;<b>two<!--not this--><c> three</c></b><![CDATA[ four ]]><?pi no?> </split>"
      "<empty/><blank>   </blank>"
      "</r>");
  ASSERT_TRUE(doc);
  const XmlNode* r = doc->document_element();
  EXPECT_EQ(r->attributes()[0].text(), " 1 2 ");  // an attribute keeps its blanks
  auto kids = r->children();
  ASSERT_EQ(kids.size(), 4u);
  EXPECT_EQ(kids[0]->text(), "2,5");
  // The pieces are "one&", "two", " three", " four " and a last blank; the comment and the
  // processing instruction add nothing. Joined and then trimmed, they give this text.
  EXPECT_EQ(kids[1]->text(), "one&two three four");
  EXPECT_EQ(kids[2]->text(), "");
  EXPECT_EQ(kids[2]->children().size(), 0u);
  EXPECT_EQ(kids[3]->text(), "");
  // Only the ends of the whole are trimmed, not each piece.
  EXPECT_EQ(r->text(), "2,5 \tone&two three four");
}

TEST(XmlDom, DocumentsThatDoNotLoad) {
  struct Case {
    const char* name;
    std::string xml;
    XmlLoadError error;
  };
  const Case cases[] = {
      {"empty", "", XmlLoadError::malformed},
      {"prolog only", "<?xml version='1.0'?><!-- nothing -->", XmlLoadError::malformed},
      {"truncated", "<bxf><head>", XmlLoadError::malformed},
      {"mismatched", "<bxf></head>", XmlLoadError::malformed},
      {"two roots", "<a/><b/>", XmlLoadError::malformed},
      {"not xml", "just text", XmlLoadError::malformed},
      {"unknown encoding", "<?xml version='1.0' encoding='x-unknown'?><a/>",
       XmlLoadError::malformed},
      {"undefined entity", "<a>&nope;</a>", XmlLoadError::malformed},
  };
  for (const Case& c : cases) EXPECT_EQ(load_error(c.xml), c.error) << c.name;
}

TEST(XmlDom, EntitiesAreExpandedOnlyWithinLimits) {
  // The character reference &#x6D; is "m", so the entity's value is "milli" + "m" + "etre". It
  // must be expanded in the attribute as well as in the text.
  auto doc = parse("<!DOCTYPE a [<!ENTITY mm 'milli&#x6D;etre'>]><a u='&mm;'>&mm;</a>");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->document_element()->text(), "millimetre");
  EXPECT_EQ(doc->document_element()->attributes()[0].node_value(), "millimetre");

  EXPECT_EQ(load_error(amplified_entities()), XmlLoadError::entity_refused);

  // Two million characters from a few kilobytes are refused as well.
  std::string moderate = "<!DOCTYPE a [<!ENTITY x '" + std::string(500, 'x') + "'>";
  // x is 500 characters and y is 500 references to x, so y expands to 250,000 characters and the
  // eight references to y to 2,000,000.
  moderate += "<!ENTITY y '";
  for (int k = 0; k < 500; ++k) moderate += "&x;";
  moderate += "'>]><a>&y;&y;&y;&y;&y;&y;&y;&y;</a>";
  EXPECT_EQ(load_error(moderate), XmlLoadError::entity_refused);
}

TEST_F(XmlFiles, NothingOutsideTheDocumentIsEverRead) {
  std::string secret = write("secret.txt", "SECRET");
  // Both declarations leave a trace if this file is ever read: an attribute "added" on <a>, and an
  // entity "ext" that resolves.
  std::string dtd =
      write("defaults.dtd", "<!ATTLIST a added CDATA 'from-dtd'><!ENTITY ext SYSTEM 'secret.txt'>");

  // An external general entity fails the load instead of being fetched or silently dropped.
  EXPECT_EQ(load_error("<!DOCTYPE a [<!ENTITY e SYSTEM '" + secret + "'>]><a>&e;</a>"),
            XmlLoadError::entity_refused);
  EXPECT_EQ(load_error("<!DOCTYPE a [<!ENTITY e SYSTEM '" + secret + "'>]><a v='1'>x&e;</a>"),
            XmlLoadError::entity_refused);

  // The external DTD subset is not read: no defaulted attribute appears.
  auto doc = XmlDocument::load(write("with_dtd.xml", "<!DOCTYPE a SYSTEM 'defaults.dtd'><a/>"));
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->document_element()->attributes().empty());
  // An entity that only the unread DTD would declare is refused, not skipped.
  XmlLoadError error{};
  EXPECT_FALSE(XmlDocument::load(
      write("uses_dtd.xml", "<!DOCTYPE a SYSTEM 'defaults.dtd'><a>&ext;</a>"), &error));
  // The same kind of reference without a DTD, as in "<a>&nope;</a>", is malformed instead. Here
  // the name might be declared in the DTD that was not read.
  EXPECT_EQ(error, XmlLoadError::entity_refused);
  // Nor is an external parameter entity of the internal subset.
  std::string pe = "<!DOCTYPE a [<!ENTITY % p SYSTEM '" + dtd + "'> %p;]>";
  doc = parse(pe + "<a/>");
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->document_element()->attributes().empty());
  EXPECT_EQ(load_error(pe + "<a>&ext;</a>"), XmlLoadError::entity_refused);
}

TEST(XmlDom, NestingBeyondTheLimitFailsWithoutRecursion) {
  auto nested = [](std::size_t depth) {
    std::string s;
    // "<a>" and "</a>" take 7 characters for each level.
    s.reserve(depth * 7);
    for (std::size_t i = 0; i < depth; ++i) s += "<a>";
    s += "x";
    for (std::size_t i = 0; i < depth; ++i) s += "</a>";
    return s;
  };
  // Exactly at the limit still loads; one level more does not.
  auto doc = parse(nested(xml_max_depth));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->document_element()->text(), "x");
  EXPECT_EQ(load_error(nested(xml_max_depth + 1)), XmlLoadError::too_deep);
  // Three million levels would exhaust the stack if each level cost a call, so the load has to
  // give up at the limit.
  EXPECT_EQ(load_error(nested(3'000'000)), XmlLoadError::too_deep);
  // Unclosed, too: the limit stops the load before the end of the input is seen.
  std::string open;
  for (int i = 0; i < 3'000'000; ++i) open += "<a>";
  EXPECT_EQ(load_error(open), XmlLoadError::too_deep);
}

TEST(XmlDom, WideTreeIsIndexedDirectly) {
  std::string xml = "<r>";
  for (int i = 0; i < 100'000; ++i) xml += "<i n='" + std::to_string(i) + "'/>";
  xml += "</r>";
  auto doc = parse(xml);
  ASSERT_TRUE(doc);
  auto kids = doc->document_element()->children();
  ASSERT_EQ(kids.size(), 100'000u);
  // Each element's number equals its index, so a child that was lost or moved would show up here.
  EXPECT_EQ(kids[99'999]->attributes()[0].node_value(), "99999");
  EXPECT_EQ(kids[12'345]->attributes()[0].node_value(), "12345");
}

TEST_F(XmlFiles, LoadsFilesInEveryEncodingTheHostWrites) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The bytes E2 82 AC are the euro sign in UTF-8 but three separate characters in ISO-8859-1,
  // which is why latin1.xml has its own expected text below. In Windows-1252 the euro sign is the
  // single byte 80.
  const Case cases[] = {
      {"utf8.xml", "<?xml version='1.0' encoding='UTF-8'?><a>\xE2\x82\xAC\xC3\xA4</a>"},
      {"utf8_bom.xml", "\xEF\xBB\xBF<a>\xE2\x82\xAC\xC3\xA4</a>"},
      {"ansi.xml", "<?xml version='1.0' encoding='Windows-1252'?><a>\x80\xE4</a>"},
      {"latin1.xml", "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE2\x82\xAC\xE4</a>"},
      {"utf16le.xml", std::string("\xFF\xFE<\0a\0>\0\xAC\x20\xE4\0<\0/\0a\0>\0", 20)},
  };
  for (const Case& c : cases) {
    auto doc = XmlDocument::load(write(c.name, c.bytes));
    ASSERT_TRUE(doc) << c.name;
    // Each Latin-1 byte becomes the code point of the same number, then two bytes of UTF-8: E2
    // gives C3 A2, 82 gives C2 82.
    std::string expected = std::string(c.name) == "latin1.xml" ? "\xC3\xA2\xC2\x82\xC2\xAC\xC3\xA4"
                                                               : "\xE2\x82\xAC\xC3\xA4";
    EXPECT_EQ(doc->document_element()->text(), expected) << c.name;
  }
}

TEST_F(XmlFiles, MissingOrUnreadableFilesGiveNoDocument) {
  XmlLoadError error{};
  EXPECT_FALSE(XmlDocument::load(_dir / "missing.xml", &error));
  EXPECT_EQ(error, XmlLoadError::unreadable);
  // A directory is reported like a missing file, as unreadable rather than malformed.
  EXPECT_FALSE(XmlDocument::load(_dir.path(), &error));
  EXPECT_EQ(error, XmlLoadError::unreadable);
  EXPECT_FALSE(XmlDocument::load(write("half.xml", "<bxf><scene>"), &error));
  EXPECT_EQ(error, XmlLoadError::malformed);
  // A document larger than one read chunk loads whole.
  std::string big = "<r>" + std::string(1'000'000, ' ');
  for (int i = 0; i < 50'000; ++i) big += "<i>" + std::to_string(i) + "</i>";
  auto doc = XmlDocument::load(write("big.xml", big + "</r>"), &error);
  ASSERT_TRUE(doc);
  // error still held malformed from the load before, so a successful load must reset it.
  EXPECT_EQ(error, XmlLoadError::none);
  EXPECT_EQ(doc->document_element()->children().size(), 50'000u);
  EXPECT_EQ(doc->document_element()->children()[49'999]->text(), "49999");
}

TEST_F(XmlFiles, AFileThatDoesNotLoadWritesItsCauseToTheDebugChannel) {
  const std::string laughs = amplified_entities();
  struct Case {
    const char* name;
    std::string bytes;
    XmlLoadError error;
    std::string cause;
  };
  // Lines and columns count from 1. In malformed.xml the third line has four blanks and then "<a
  // b=", which fill columns 1 to 9, so the unquoted 1 is at column 10. At the end of input the
  // position is one past the last character: "<scene>" has 7, giving column 8.
  const Case cases[] = {
      {"malformed.xml", "<bxf>\n  <head>\n    <a b=1/>\n  </head>\n</bxf>\n",
       XmlLoadError::malformed, "not well-formed (invalid token) at line 3, column 10"},
      {"mismatched.xml", "<bxf>\n</head>", XmlLoadError::malformed,
       "mismatched tag at line 2, column 3"},
      {"truncated.xml", "<bxf>\n<scene>", XmlLoadError::malformed,
       "no element found at line 2, column 8"},
      {"empty.xml", "", XmlLoadError::malformed, "no element found at line 1, column 1"},
      {"latin1_as_utf8.xml",
       "<?xml version='1.0' encoding='UTF-8'?>\n<a>K\xFC"
       "che</a>",
       XmlLoadError::malformed, "not well-formed (invalid token) at line 2, column 5"},
      {"unknown_encoding.xml", "<?xml version='1.0' encoding='x-unknown'?><a/>",
       XmlLoadError::malformed, "unknown encoding at line 1, column 31"},
      {"deep.xml",
       [] {
         std::string s;
         // With <= this writes 257 start tags. The 256 allowed ones take 768 characters, so the
         // refused one begins at column 769. Changing the limit changes both numbers in the
         // expected message.
         for (int i = 0; i <= xml_max_depth; ++i) s += "<a>";
         return s;
       }(),
       XmlLoadError::too_deep,
       "elements are nested deeper than the limit of 256 at line 1, column 769"},
      {"external.xml", "<!DOCTYPE a [<!ENTITY e SYSTEM 'secret.txt'>]>\n<a>&e;</a>",
       XmlLoadError::entity_refused, "entity refused: external \"secret.txt\" at line 2, column 4"},
      {"undeclared.xml", "<!DOCTYPE a SYSTEM 'defaults.dtd'>\n<a>x&ext;</a>",
       XmlLoadError::entity_refused, "entity refused: \"ext\" is not declared at line 2, column 5"},
      {"amplified.xml", laughs, XmlLoadError::entity_refused,
       "entity refused: limit on input amplification factor (from DTD and entities) breached at "
       "line 2, column 4"},
  };
  for (const Case& c : cases) {
    const std::string path = write(c.name, c.bytes);
    // A new recorder for each case, so that the comparison below sees this load's line and no
    // earlier one.
    test_support::TraceRecorder recorder;
    XmlLoadError error{};
    EXPECT_FALSE(XmlDocument::load(path, &error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(recorder.lines(),
              std::vector<std::string>{"problem xml | " + path + " |  | " + c.cause})
        << c.name;
  }

  // Files that cannot be read give the system's reason.
  const std::pair<std::string, std::string> unreadable[] = {
      {_dir / "missing.xml", "No such file or directory"},
      {_dir.path(), "Is a directory"},
  };
  // The cause is the system's error text, without a line or column, since no parsing took place.
  for (const auto& [path, cause] : unreadable) {
    test_support::TraceRecorder recorder;
    XmlLoadError error{};
    EXPECT_FALSE(XmlDocument::load(path, &error));
    EXPECT_EQ(error, XmlLoadError::unreadable);
    EXPECT_EQ(recorder.lines(),
              std::vector<std::string>{"problem xml | " + path + " |  | " + cause});
  }

  // A document that loads, or one in memory whatever it holds, writes nothing.
  test_support::TraceRecorder recorder;
  EXPECT_TRUE(XmlDocument::load(write("good.xml", "<a/>")));
  EXPECT_FALSE(XmlDocument::load_xml("<a>"));
  EXPECT_TRUE(recorder.lines().empty());
}

// ---- The parser shared with readers of their own ----

// Element names in document order, through the parser's events; a "stop" element stops it.
struct ElementNames {
  // Registers its own address with the parser, so the object must not be copied or moved, and must
  // stay alive while parsing goes on.
  explicit ElementNames(XmlParser& parser) : parser(parser) {
    XML_SetUserData(parser.handle(), this);
    XML_SetElementHandler(parser.handle(), &on_start, nullptr);
  }
  // Expat calls back through a plain C function pointer, so this is static and gets its object
  // from the user data set in the constructor.
  static void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char**) {
    auto* self = static_cast<ElementNames*>(data);
    self->names.push_back(name);
    // The name is stored before the check, so "stop" itself ends up in the list.
    if (self->names.back() == "stop") self->parser.stop();
  }
  XmlParser& parser;
  std::vector<std::string> names;
};

TEST(XmlParser, PiecesOfAnySizeGiveTheEventsOfTheWhole) {
  const std::string doc = "<?xml version='1.0'?>\n<a><b x='1'/><c>text</c><d/></a>";
  const std::vector<std::string> all = {"a", "b", "c", "d"};
  // The document is 54 bytes. Pieces of 5 take 11 calls with 4 bytes in the last, and pieces of 1
  // split every tag and name.
  for (std::size_t piece : {doc.size(), std::size_t{1}, std::size_t{5}, std::size_t{16}}) {
    XmlParser parser;
    ElementNames names(parser);
    // The first failed piece ends the loop and also skips the closing call, so a failure cannot be
    // hidden by a later success.
    bool ok = true;
    for (std::size_t at = 0; at < doc.size() && ok; at += piece)
      ok = parser.parse(doc.data() + at, std::min(piece, doc.size() - at), false);
    // The end of the document may come as a piece of its own, without bytes.
    ok = ok && parser.parse(nullptr, 0, true);
    EXPECT_TRUE(ok) << piece;
    EXPECT_EQ(names.names, all) << piece;
  }
}

TEST(XmlParser, SaysWhereAndWhyItStopped) {
  struct Case {
    std::string xml;
    std::string text;
    std::uint64_t line, column;
    bool entity_refused;
  };
  const std::string laughs = amplified_entities();
  // entity_refused() separates an entity turned down by policy or limit from a plain error: an
  // undefined entity in a document without a DTD leaves it false.
  const Case cases[] = {
      {"<a>\n</b>", "mismatched tag", 2, 3, false},
      {"", "no element found", 1, 1, false},
      {"<a>\n  <b>", "no element found", 2, 6, false},
      {"<a>&nope;</a>", "undefined entity", 1, 4, false},
      // Without a handler of the owner's, an external entity is refused, not read or skipped.
      {"<!DOCTYPE a [<!ENTITY e SYSTEM '/etc/passwd'>]>\n<a>&e;</a>",
       "error in processing external entity reference", 2, 4, true},
      {laughs, "limit on input amplification factor (from DTD and entities) breached", 2, 4, true},
  };
  for (const Case& c : cases) {
    // A parser for each case, so that the error and position belong to this document alone.
    XmlParser parser;
    EXPECT_FALSE(parser.parse(c.xml.data(), c.xml.size(), true)) << c.xml;
    EXPECT_EQ(parser.error_text(), c.text) << c.xml;
    EXPECT_EQ(parser.line(), c.line) << c.xml;
    EXPECT_EQ(parser.column(), c.column) << c.xml;
    EXPECT_EQ(parser.entity_refused(), c.entity_refused) << c.xml;
  }
}

TEST(XmlParser, AHandlerStopsIt) {
  const std::string doc = "<a><b/><stop/><c/></a>";
  XmlParser parser;
  ElementNames names(parser);
  // Stopping from a handler makes parse() return false like an error would, and <c/> after the
  // stop is no longer reported.
  EXPECT_FALSE(parser.parse(doc.data(), doc.size(), true));
  EXPECT_EQ(names.names, (std::vector<std::string>{"a", "b", "stop"}));
  // The owner's own stop must not be mistaken for a refused entity.
  EXPECT_FALSE(parser.entity_refused());
}

TEST_F(XmlFiles, TheParserReadsAFileInPiecesOrSaysWhyNot) {
  using FileParse = XmlParser::FileParse;
  // Parses one file with a parser of its own and copies the names out before the parser and its
  // handlers go out of scope.
  const auto parse_file = [](const std::string& path, std::size_t piece,
                             std::vector<std::string>* seen, int* read_error) {
    // On Linux fopen() can open a directory for reading and only the read fails, so the directory
    // case below gets as far as parse_file().
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    EXPECT_TRUE(file) << path;
    XmlParser parser;
    ElementNames names(parser);
    const FileParse result = parser.parse_file(file.get(), piece, read_error);
    *seen = names.names;
    return result;
  };
  std::vector<std::string> seen;
  // A value that no system error has. It is still -1 after the parsed and the malformed files,
  // which shows that parse_file() sets it only when a read fails.
  int read_error = -1;
  // A file of 31 bytes read 4 at a time, 31 and 32 at a time: the last piece short, whole
  // and empty.
  const std::string good = write("good.xml", "<a><b/><c>some text</c><d/></a>");
  // Pieces of 4 give seven full reads and one of 3 bytes.
  for (std::size_t piece : {4, 31, 32}) {
    EXPECT_EQ(parse_file(good, piece, &seen, &read_error), FileParse::parsed) << piece;
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d"})) << piece;
  }
  // The tags do not match, so the reads succeed and the parse fails: failed, not unreadable.
  EXPECT_EQ(parse_file(write("bad.xml", "<a><b></a>"), 4, &seen, &read_error), FileParse::failed);
  EXPECT_EQ(read_error, -1) << "no read failed";
  EXPECT_EQ(parse_file(_dir.path(), 4, &seen, &read_error), FileParse::unreadable);
  EXPECT_EQ(read_error, EISDIR);
}

}  // namespace
