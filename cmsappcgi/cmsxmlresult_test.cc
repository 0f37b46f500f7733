/*
 * Tests CMSXmlResult and CMSXmlNodeList by capturing what a writer sends to standard output and
 * comparing it with whole expected documents. Failure cases each use a fresh writer through the
 * Failure helper. The tree case builds elements with AddElement, adds attributes and CDATA
 * straight into content lists reached through RootList and ChildAt, and nests children with
 * SetCurrentList. A counting list subclass checks that records own and delete the lists below
 * them.
 */
#include "cmsappcgi/cmsxmlresult.h"

#include <gtest/gtest.h>

#include <string>

#include "cmsbase/cmserr.h"
#include "testutil/testutil.h"

namespace {

// The prefix every WriteOk or "utf-8" document shares, up to the start of "result".
const char kHead[] = "Content-Type: text/xml\n\n<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<result>\n";

std::string Failure(const char* status, int code, const char* message) {
  CMSXmlResult writer;
  testutil::CaptureStdout capture;
  EXPECT_EQ(writer.WriteResult("utf-8", status, code, message), 0);
  return capture.Stop();
}

TEST(CMSXmlResultTest, FailureDocument) {
  EXPECT_EQ(Failure("ng", -20052, "X:Bad name"),
            "Content-Type: text/xml\n"
            "\n"
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<result>\n"
            "<status>ng</status>\n"
            "<errorno>-20052</errorno>\n"
            "<errormessage>X:Bad name</errormessage>\n"
            "</result>\n");
  // An empty or null message leaves out the whole "errormessage" element.
  EXPECT_EQ(Failure("ng", -1, ""), std::string(kHead) + "<status>ng</status>\n<errorno>-1</errorno>\n</result>\n");
  EXPECT_EQ(Failure("ng", -1, nullptr), std::string(kHead) + "<status>ng</status>\n<errorno>-1</errorno>\n</result>\n");
  // Markup and both quote kinds become entities and the CR is dropped, while the LF stays.
  EXPECT_EQ(Failure("ng", 5, "a<b & \"c\" 'd'\r\nx"),
            std::string(kHead) +
                "<status>ng</status>\n<errorno>5</errorno>\n"
                "<errormessage>a&lt;b &amp; &quot;c&quot; &apos;d&apos;\nx</errormessage>\n</result>\n");
}

TEST(CMSXmlResultTest, EncodingAndStatus) {
  CMSXmlResult writer;
  testutil::CaptureStdout capture;
  // A null status returns before anything is written, so the capture holds only the second
  // document.
  EXPECT_EQ(writer.WriteResult(nullptr, nullptr, 0, "m"), kXmlNoStatus);
  // An empty encoding becomes "UTF-8"; "OK" takes the success branch, so -3 and "ignored" never
  // appear.
  EXPECT_EQ(writer.WriteResult("", "OK", -3, "ignored"), 0);
  EXPECT_EQ(capture.Stop(),
            "Content-Type: text/xml\n\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result>\n"
            "<status>OK</status>\n</result>\n");
}

TEST(CMSXmlResultTest, ElementTree) {
  CMSXmlResult writer;
  ASSERT_EQ(writer.AddElement("name", "t<"), 0);
  ASSERT_EQ(writer.AddElement("empty", ""), 0);
  // Attributes and CDATA go into an element's content list.
  ASSERT_EQ(writer.AddElement("attr", ""), 0);
  CMSXmlNodeList* root = writer.RootList();
  // Record 2 of the root is "attr"; record 0 of its item list is the content list, so AddText
  // there adds an attribute.
  CMSXmlNodeList* attrItems = static_cast<CMSXmlNodeList*>(root->ChildAt(2));
  ASSERT_NE(attrItems, nullptr);
  ASSERT_EQ(attrItems->ChildAt(0)->AddText("a", "1&"), 0);
  ASSERT_EQ(writer.AddElement("both", "t"), 0);
  ASSERT_EQ(static_cast<CMSXmlNodeList*>(root->ChildAt(3))->ChildAt(0)->AddText("a", "1"), 0);
  ASSERT_EQ(writer.AddElement("cdata", "ignored"), 0);
  // The content list already holds "ignored" as text; the later "xmlcdata" record wins, so only
  // the CDATA is written.
  ASSERT_EQ(static_cast<CMSXmlNodeList*>(root->ChildAt(4))->ChildAt(0)->AddText("xmlcdata", "x]]>y\r\n"), 0);
  // Children: the current list is the parent's item list.
  ASSERT_EQ(writer.AddElement("parent", "p"), 0);
  // Children go into the parent's item list after its "<" record; the reset below sends later
  // elements back to the root.
  writer.SetCurrentList(static_cast<CMSXmlNodeList*>(root->ChildAt(5)));
  ASSERT_EQ(writer.AddElement("child", ""), 0);
  ASSERT_EQ(writer.AddElement("child", "c"), 0);
  writer.SetCurrentList(nullptr);

  testutil::CaptureStdout capture;
  EXPECT_EQ(writer.WriteOk(), 0);
  // "p" follows ">" directly and the children start right after it; the childless, textless
  // "child" is written as "<child/>".
  EXPECT_EQ(capture.Stop(), std::string(kHead) +
                                "<status>ok</status>\n"
                                "<name>t&lt;</name>\n"
                                "<empty/>\n"
                                "<attr a=\"1&amp;\"/>\n"
                                "<both a=\"1\">t</both>\n"
                                "<cdata><![CDATA[x]]&gt;y\n]]></cdata>\n"
                                "<parent>p<child/>\n<child>c</child>\n</parent>\n"
                                "</result>\n");
}

TEST(CMSXmlResultTest, WriteCData) {
  CMSXmlResult writer;
  testutil::CaptureStdout capture;
  writer.WriteCData("x]]>y]]>");
  writer.WriteCData(nullptr);
  // Both "]]>" are rewritten, and the null text yields an empty section.
  EXPECT_EQ(capture.Stop(), "<![CDATA[x]]&gt;y]]&gt;]]><![CDATA[]]>");
}

int g_deleted = 0;
class CountedList : public CMSList {
 public:
  // Counts destructions, showing which lists a removal or a destructor reached.
  ~CountedList() override { ++g_deleted; }
};

TEST(CMSXmlNodeListTest, DeletingAListDeletesTheTreeBelow) {
  g_deleted = 0;
  {
    CMSXmlNodeList top;
    CMSXmlNodeList* middle = new CMSXmlNodeList();
    ASSERT_EQ(middle->AddChild("leaf", new CountedList()), 0);
    ASSERT_EQ(middle->AddChild("leaf", new CountedList()), 0);
    ASSERT_EQ(top.AddChild("middle", middle), 0);
    ASSERT_EQ(top.AddChild("other", new CountedList()), 0);
    EXPECT_EQ(top.Clone(), nullptr);
    // Removing "other" runs FreeData, deleting its CountedList: one so far.
    ASSERT_EQ(top.RemoveAt(1), 0);
    EXPECT_EQ(g_deleted, 1);
  }
  // Destroying top deletes middle, whose destructor deletes both leaves: 1 + 2 = 3.
  EXPECT_EQ(g_deleted, 3);
}

}  // namespace
