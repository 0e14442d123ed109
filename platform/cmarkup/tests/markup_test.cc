// The document kit: writing a document, reading it back, escaping, and the
// position rules of FindElem / IntoElem / OutOfElem.
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cmarkup/Markup.h"
#include "temp_folder.h"

namespace {

// The process id keeps test runs going on at the same time from sharing files.
std::string TempPath(const char* name) {
  return cirrola_testing::TempBase() + "/cmarkup_test_" + std::to_string(getpid()) + "_" + name;
}
COVStringW Wide(const std::string& s) { return COVStringW(UTF8, s.c_str()); }

// Writes with one object, checks the bytes in the file, then reads them with a second object, so
// that a mistake made the same way in writing and reading would still show in the bytes.
TEST(CMarkup, WritesAndReadsBackWithEscapes) {
  CMarkup doc;
  ASSERT_TRUE(doc.SetDoc(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
  ASSERT_TRUE(doc.AddElem(u"StringBundle"));
  ASSERT_TRUE(doc.IntoElem());
  ASSERT_TRUE(doc.AddElem(u"String"));
  ASSERT_TRUE(doc.SetAttrib(u"id", -1));
  ASSERT_TRUE(doc.SetData(u"a < b & \"c\" 'd' > \u00e9\u4e2d"));
  ASSERT_TRUE(doc.AddElem(u"String", u"second"));
  ASSERT_TRUE(doc.SetAttrib(u"id", u"7"));
  // StringBundle is current again and the position is the top level, which is why the next AddElem
  // meets the one-root rule.
  ASSERT_TRUE(doc.OutOfElem());
  EXPECT_FALSE(doc.AddElem(u"Another"));  // one root only
  const std::string path = TempPath("a.xml");
  ASSERT_TRUE(doc.Save(Wide(path).GetString()));

  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  // rfind with position 0 can match only at the start, so this is a prefix test. It also shows
  // that the prolog is written exactly as given, with its CR LF, and that no second line end is
  // put before the root.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<StringBundle>", 0), 0u) << text;
  // Only <, & and > are escaped in element text; quotes stay as they are. The two characters
  // beyond ASCII are written as raw UTF-8, C3 A9 and E4 B8 AD, not as character references.
  EXPECT_NE(text.find("<String id=\"-1\">a &lt; b &amp; \"c\" 'd' &gt; \xC3\xA9\xE4\xB8\xAD</String>"), std::string::npos)
      << text;

  CMarkup back;
  ASSERT_TRUE(back.Load(Wide(path).GetString()));
  ASSERT_TRUE(back.FindElem(u"StringBundle"));
  ASSERT_TRUE(back.IntoElem());
  ASSERT_TRUE(back.FindElem(u"String"));
  EXPECT_EQ(back.GetAttrib(u"id"), u"-1");
  EXPECT_EQ(back.GetData(), u"a < b & \"c\" 'd' > \u00e9\u4e2d");
  // The search goes on after the first String, so the same call now reaches the one with id 7.
  ASSERT_TRUE(back.FindElem(u"String"));
  EXPECT_EQ(back.GetAttrib(u"id"), u"7");
  EXPECT_EQ(back.GetAttrib(u"missing"), u"");
  EXPECT_EQ(back.GetData(), u"second");
  EXPECT_FALSE(back.FindElem(u"String"));
  EXPECT_EQ(back.GetData(), u"second");  // position kept
  ASSERT_TRUE(back.OutOfElem());
  EXPECT_EQ(back.GetTagName(), u"StringBundle");
  unlink(path.c_str());
}

// Elements are mixed with comments, line feeds and a tab, which libxml2 keeps as nodes between
// them; the search has to step over these.
TEST(CMarkup, FindSkipsOtherElementsCommentsAndWhitespace) {
  CMarkup doc;
  ASSERT_TRUE(doc.SetDoc(u"<?xml version=\"1.0\"?>\n<!-- c --><Root>\n  <Other/>\n <!-- x -->\n"
                         u"<Item n=\"1\"><Item n=\"inner\"/></Item>\t<Item n=\"2\"/></Root>"));
  EXPECT_FALSE(doc.FindElem(u"Item"));  // not at the top level
  ASSERT_TRUE(doc.FindElem(u"Root"));
  ASSERT_TRUE(doc.IntoElem());
  ASSERT_TRUE(doc.FindElem(u"Item"));
  EXPECT_EQ(doc.GetAttrib(u"n"), u"1");
  ASSERT_TRUE(doc.FindElem(u"Item"));
  // The inner Item is a child of the first one, not a sibling, so the search passes it by and
  // lands on n="2".
  EXPECT_EQ(doc.GetAttrib(u"n"), u"2");
  // With no name any element would match, so false means that no element follows, whatever its
  // name.
  EXPECT_FALSE(doc.FindElem());
}

TEST(CMarkup, RejectsMalformedAndMissingFilesAndBadNames) {
  const std::string path = TempPath("bad.xml");
  {
    std::ofstream out(path, std::ios::binary);
    out << "<StringBundle><String id=\"1\">x</Strin></StringBundle>";
  }
  CMarkup doc;
  EXPECT_FALSE(doc.Load(Wide(path).GetString()));
  EXPECT_FALSE(doc.Load(Wide(TempPath("none.xml")).GetString()));
  EXPECT_FALSE(doc.SetDoc(u"<a><b></a>"));
  // The failed loads left the document empty, so the refusal comes from the name and not from a
  // root that already exists.
  EXPECT_FALSE(doc.AddElem(u"bad name"));
  EXPECT_FALSE(doc.AddElem(u""));
  EXPECT_FALSE(doc.SetAttrib(u"id", u"1"));  // no current element
  unlink(path.c_str());
}

// Text with characters a document cannot hold is refused, leaving the
// element as it was, so that what is saved always loads back; tab and line
// feed are kept.
TEST(CMarkup, RefusesTextADocumentCannotHoldAndKeepsTheRest) {
  struct Case {
    const char16_t* text;
    bool accepted;
  } const cases[] = {
      {u"plain", true},
      {u"tab\tand\nline", true},
      {u"\u00e9\u4e2d\U0001F600", true},
      {u"esc\x1b", false},
      {u"nul-less \x01 start of heading", false},
      {u"form\ffeed", false},
      {u"\uFFFE", false},
      {u"\uFFFF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(COVStringW(c.text).ToUtf8());
    CMarkup doc;
    ASSERT_TRUE(doc.AddElem(u"Root"));
    ASSERT_TRUE(doc.IntoElem());
    // When this is refused the position stays before the first child of Root, and Item below
    // becomes the only child.
    EXPECT_EQ(doc.AddElem(u"Added", c.text), c.accepted);
    ASSERT_TRUE(doc.AddElem(u"Item", u"old"));
    ASSERT_TRUE(doc.SetAttrib(u"v", u"old"));
    EXPECT_EQ(doc.SetData(c.text), c.accepted);
    EXPECT_EQ(doc.SetAttrib(u"v", c.text), c.accepted);
    // What Item must hold from here on, both as data and as attribute: the new text if it was
    // accepted, else the "old" set just above.
    const std::u16string kept = c.accepted ? c.text : u"old";
    EXPECT_EQ(doc.GetData(), kept.c_str());
    EXPECT_EQ(doc.GetAttrib(u"v"), kept.c_str());

    CMarkup back;
    // No prolog was set, so GetDoc starts with <Root> and SetDoc takes its whole-document path.
    ASSERT_TRUE(back.SetDoc(doc.GetDoc().GetString())) << doc.GetDoc().ToUtf8();
    ASSERT_TRUE(back.FindElem(u"Root"));
    ASSERT_TRUE(back.IntoElem());
    if (c.accepted) {
      // Added was put in before Item, so finding it first still leaves Item ahead of the position.
      ASSERT_TRUE(back.FindElem(u"Added"));
      EXPECT_EQ(back.GetData(), c.text);
    }
    ASSERT_TRUE(back.FindElem(u"Item"));
    EXPECT_EQ(back.GetData(), kept.c_str());
    // For the tab and line feed case this needs them written as character references, since a
    // parser turns raw ones in an attribute value into spaces.
    EXPECT_EQ(back.GetAttrib(u"v"), kept.c_str());
  }
}

// A prolog given alone is kept only when a document with a root after it is
// well formed; what is then written loads back. A refused one leaves the
// document as it was.
TEST(CMarkup, PrologAloneIsKeptOnlyWhenWellFormed) {
  struct Case {
    const char16_t* prolog;
    bool accepted;
  } const cases[] = {
      {u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", true},
      {u"<?xml version=\"1.0\"?>", true},
      {u"", true},
      {u"\r\n", true},
      {u"<?>", false},
      {u"<?" u"?>", false},
      {u"garbage", false},
      {u"<?xml version=\"1.0\"?> text", false},
      {u"<?xml version=\"1.0\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(COVStringW(c.prolog).ToUtf8());
    CMarkup doc;
    // Gives each case a document to lose: a refused prolog must leave Old in place, an accepted
    // one must replace it.
    ASSERT_TRUE(doc.SetDoc(u"<Old/>"));
    EXPECT_EQ(doc.SetDoc(c.prolog), c.accepted);
    if (!c.accepted) {
      ASSERT_TRUE(doc.FindElem(u"Old"));  // unchanged
      continue;
    }
    // Works only because the accepted prolog replaced the tree; with Old still there, a second
    // root would be refused.
    ASSERT_TRUE(doc.AddElem(u"Root", u"x"));
    CMarkup back;
    ASSERT_TRUE(back.SetDoc(doc.GetDoc().GetString())) << doc.GetDoc().ToUtf8();
    ASSERT_TRUE(back.FindElem(u"Root"));
    EXPECT_EQ(back.GetData(), u"x");
  }
}

TEST(CMarkup, NeverExpandsExternalEntities) {
  const std::string secret = TempPath("secret.txt");
  {
    std::ofstream out(secret, std::ios::binary);
    out << "SECRET";
  }
  const std::string path = TempPath("xxe.xml");
  {
    std::ofstream out(path, std::ios::binary);
    // The entity names a local file, which XML_PARSE_NONET alone does not cover, since that option
    // only bars network access.
    out << "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e SYSTEM \"file://" << secret
        << "\">]><r><String id=\"1\">&e;</String></r>";
  }
  CMarkup doc;
  // Refusing the document is as good a result as loading it; the test fails only if the file's
  // content turns up in the text.
  if (doc.Load(Wide(path).GetString())) {
    ASSERT_TRUE(doc.FindElem(u"r"));
    ASSERT_TRUE(doc.IntoElem());
    ASSERT_TRUE(doc.FindElem(u"String"));
    EXPECT_EQ(doc.GetData().ToUtf8().find("SECRET"), std::string::npos);
  }
  unlink(path.c_str());
  unlink(secret.c_str());
}

}  // namespace
