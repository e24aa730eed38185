// The backend-independent half of the layer, on the in-memory desktop.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/utf.h"
#include "platform/forms.h"
#include "platform/memory/memory_platform.h"

namespace {

// Checks the rules of the layer that need no real windows: how a title is made from a path, where
// errors from handlers go, who destroys what, how a form definition is bound by name and what a
// bad index does. The title cases are a plain table run through one function. The other tests
// build components on a platform that is reset before and after each of them, mostly owned by
// Application, and look at the recorded reports or at the objects themselves.
struct TitleCase {
  std::u16string_view path;
  std::u16string_view title;
};

TEST(ApplicationTitle, IsTheFileNameCutBeforeItsFirstDotWithTheRestInLowerCase) {
  const TitleCase cases[] = {
      {u"C:\\Program Files\\Clipstock\\Clipstock.exe", u"Clipstock"},
      {u"C:\\Tools\\CLIPSTOCK.EXE", u"Clipstock"},
      {u"D:\\x.y\\clipstock.v2.exe", u"clipstock"},
      {u"/usr/local/bin/clipstock", u"clipstock"},
      {u"Clip.Stock.exe", u"Clip"},
      {u"noext", u"noext"},
      // Unicode's simple lower-case mapping, for every character after the first.
      {u"C:\\Tools\\Ａｂｃ.exe", u"Ａｂｃ"},
      {u"ＡＢＣ.exe", u"Ａｂｃ"},
      {u"ÄBC.exe", u"Äbc"},
      {u"ÄÖÜ.EXE", u"Äöü"},
      {u"ΣΑΣ.exe", u"Σασ"},  // the simple mapping knows no final sigma
      {u"Iİ.exe", u"Ii"},    // U+0130's simple lower case is one letter: i
      {u"ǄǄ.exe", u"Ǆǆ"},
      {u"ÀẞC.exe", u"Àßc"},
      {u"𐐀𐐀.exe", u"𐐀𐐨"},  // outside the BMP: surrogate pairs, the first kept whole
      {u"中文ＡＢ.exe", u"中文ａｂ"},
      {u"ß.exe", u"ß"},
  };
  for (const TitleCase& c : cases) {
    EXPECT_EQ(ApplicationTitleFromPath(c.path), c.title) << clipstock::utf::ToUtf8(c.path);
  }
}

class LayerTest : public ::testing::Test {
 protected:
  // A test that counts reports relies on starting with none, whatever ran before it.
  void SetUp() override { memory::ResetPlatform(); }
  void TearDown() override { memory::ResetPlatform(); }
};

TEST_F(LayerTest, ErrorsLeavingAHandlerGoToTheReportAndTheProgramGoesOn) {
  auto* form = new TForm(Application);
  auto* button = new TButton(form);
  int presses = 0;
  // The first press throws the layer's own exception, the second a standard one and the third
  // none, so both kinds are seen and the button is shown to work afterwards.
  button->OnClick = [&](TObject* sender) {
    EXPECT_EQ(sender, button);
    ++presses;
    if (presses == 1) throw EClipboardError(u"Cannot open clipboard: Access is denied.");
    if (presses == 2) throw std::runtime_error("out of memory");
  };
  button->Click();
  button->Click();
  button->Click();
  EXPECT_EQ(presses, 3);
  // Two reports for three presses, in the order thrown. The standard exception's narrow text
  // arrives as UTF-16.
  ASSERT_EQ(memory::Reports().size(), 2u);
  EXPECT_EQ(memory::Reports()[0].Text, u"Cannot open clipboard: Access is denied.");
  EXPECT_EQ(memory::Reports()[1].Text, u"out of memory");
}

TEST_F(LayerTest, OwnerDestroysWhatItOwnsNewestFirst) {
  std::vector<std::string> destroyed;
  struct Tracked : TComponent {
    Tracked(TComponent* owner, const std::string& n, std::vector<std::string>& log)
        : TComponent(owner), log_(log) {
      SetName(n);
    }
    ~Tracked() override {
      DestroyComponents();
      log_.push_back(Name());
    }
    std::vector<std::string>& log_;
  };
  auto* owner = new Tracked(nullptr, "owner", destroyed);
  new Tracked(owner, "first", destroyed);
  auto* second = new Tracked(owner, "second", destroyed);
  new Tracked(second, "grandchild", destroyed);
  EXPECT_EQ(owner->FindComponent("second"), second);
  EXPECT_EQ(owner->FindComponent("grandchild"), nullptr);
  delete owner;
  EXPECT_EQ(destroyed, (std::vector<std::string>{"grandchild", "second", "first", "owner"}));
}

// Offers one field and one handler under fixed names; a definition can refer to nothing else on
// this form.
class PublishingForm : public TForm {
 public:
  explicit PublishingForm(TComponent* owner) : TForm(owner) {
    // Loading a definition fills this member with the button it creates. Its type, TButton*, is
    // what a Memo under the same name does not match.
    PublishField("Button1", Button1);
    PublishHandler("Press", [this](TObject*) { ++presses; });
  }
  using TForm::LoadDefinition;
  TButton* Button1 = nullptr;
  int presses = 0;
};

TEST_F(LayerTest, DefinitionNamingWhatTheFormDoesNotPublishIsRefused) {
  const TFormDefinition unknownHandler{
      .Name = "Test",
      .Components = {
          {.Kind = TComponentKind::Button, .Name = "Button1", .Events = {{TEventName::OnClick, "Missing"}}}}};
  const TFormDefinition unknownField{.Name = "Test",
                                     .Components = {{.Kind = TComponentKind::Button, .Name = "Button9"}}};
  const TFormDefinition wrongKind{.Name = "Test",
                                  .Components = {{.Kind = TComponentKind::Memo, .Name = "Button1"}}};
  const TFormDefinition wrongEvent{
      .Name = "Test",
      .Components = {
          {.Kind = TComponentKind::Button, .Name = "Button1", .Events = {{TEventName::OnTimer, "Press"}}}}};
  for (const TFormDefinition* d : {&unknownHandler, &unknownField, &wrongKind, &wrongEvent}) {
    auto* form = new PublishingForm(Application);
    EXPECT_THROW(form->LoadDefinition(*d), std::logic_error);
  }

  auto* form = new PublishingForm(Application);
  form->LoadDefinition(
      {.Name = "Test",
       .Components = {
           {.Kind = TComponentKind::Button, .Name = "Button1", .Events = {{TEventName::OnClick, "Press"}}}}});
  ASSERT_NE(form->Button1, nullptr);
  form->Button1->Click();
  EXPECT_EQ(form->presses, 1);
}

TEST_F(LayerTest, IndexOutsideAListIsAnErrorNotACrash) {
  auto* form = new TForm(Application);
  auto* list = new TListBox(form);
  list->Items().Add(u"平安银行");
  EXPECT_EQ(list->Items()[0], u"平安银行");
  // With one item, 0 is the only valid index; 1 is the first past the end and -1 the first before
  // the start.
  EXPECT_THROW(list->Items().Get(1), Exception);
  EXPECT_THROW(list->Items().Get(-1), Exception);
  auto* menu = new TPopupMenu(form);
  // In an empty menu even index 0 is out of range.
  EXPECT_THROW(menu->Items(0), Exception);
}

// Joined, where a backend does not do it its own way: the lines one after another.
TEST_F(LayerTest, JoinedLinesAreTheLinesWithNoSeparator) {
  auto* form = new TForm(Application);
  TStrings& lines = (new TMemo(form))->Lines();
  EXPECT_EQ(lines.Joined(), u"");
  const std::u16string_view added[] = {u"平安", u"", u"银行", u"万科Ａ"};
  std::u16string joined;
  for (const std::u16string_view line : added) {
    lines.Add(line);
    joined += line;
    EXPECT_EQ(lines.Joined(), joined);
  }
  EXPECT_EQ(joined, u"平安银行万科Ａ");
}

}  // namespace
