// Every written action element, comments and escaped names included, is well-formed XML by
// python3's own parser.
#include "ifd/timed_items.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Collects the command's standard output in pieces of at most 255 characters. If the pipe can't be
// opened the result is empty, and the exit status isn't returned, so a failing command shows up as
// output that differs from the expected text.
std::string RunAndRead(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
  }
  return output;
}

TEST(TimedItemsE2eTest, WrittenElementsParseInPython) {
  std::vector<std::unique_ptr<IFD::CItem>> items;
  auto sub = std::make_unique<IFD::CSubAction>();
  sub->SetComment(L"a\"b<c");
  sub->Type = IFD::SubActionOther;
  items.push_back(std::move(sub));
  auto rule = std::make_unique<IFD::CTemplateRule>();
  rule->Name = L"<&\"'>";
  rule->SetComment(L"x&y");
  items.push_back(std::move(rule));
  auto text = std::make_unique<IFD::CTextChange>();
  text->String = L"\u00e9<\"";
  text->StringSet = text->ShowSet = true;
  items.push_back(std::move(text));
  auto effect = std::make_unique<IFD::CEffect>();
  effect->Operation = IFD::EffectAdd;
  effect->Position.X = 1.5f;
  // Values are paired with their Set flags, since the writer goes by the flags for optional parts.
  effect->Position.XSet = true;
  effect->BaseCrop.Width = 3;
  effect->BaseCrop.WidthSet = true;
  effect->Color.Alpha = 9;
  effect->Color.AlphaSet = true;
  effect->SetComment(L"<effect>");
  auto visual = std::make_unique<IFD::CVisualChange>();
  // The visual change takes ownership of the effect and the frame that of the visual change, so
  // three levels are written as one top-level element and the script answers with a single Frame
  // line.
  visual->AddEffect(std::move(effect));
  visual->AddItem(std::make_unique<IFD::CImageChange>());
  auto frame = std::make_unique<IFD::CFrame>();
  frame->Count = 2;
  frame->TimeMS = 100;
  frame->AddItem(std::move(visual));
  items.push_back(std::move(frame));

  const std::string path = (vektest::BinaryDir() / "ifd-elements.bin").string();
  {
    // The stream lives in its own block so that it is flushed and closed before the script opens
    // the file.
    std::ofstream out(path, std::ios::binary);
    for (const auto& item : items) {
      std::string xml;
      item->WriteXml(xml, 2);
      // A zero byte can't occur in XML text, so it marks where one element ends and the next
      // begins.
      out << xml << '\0';
    }
  }
  const std::string script = vektest::FixturePath("ifd/parse_elements.py").string();
  // One line per top-level item, in the order they were added.
  EXPECT_EQ(RunAndRead("python3 '" + script + "' < '" + path + "'"),
            "ok SubAction\nok TemplateRule\nok TextChange\nok Frame\n");
}

}  // namespace
