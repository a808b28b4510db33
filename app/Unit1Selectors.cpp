// The main window: the category, format and parameter selectors and the current output settings
// they make; with a row selected they edit that row.
#include "app/AppIcons.h"
#include "app/QtText.h"
#include "app/SkinControls.h"
#include "app/Unit1.h"
#include "app/Unit5.h"
#include "presets/Catalogue.h"
#include "presets/PresetLists.h"

using presets::TPresetSelector;

namespace {

// The selectors an output format without video switches off, in the order they are disabled.
constexpr TPresetSelector kVideoSelectors[] = {presets::psResolution, presets::psVideoBitrate,
                                               presets::psAspectMode, presets::psFrameRate};

}  // namespace

presets::TFormatChoice TForm1::CurrentChoice() const {
  return {bsSkinOfficeComboBox2->ItemIndex(), bsSkinOfficeComboBox1->ItemIndex()};
}

TSkinComboBox* TForm1::PresetSelector(TPresetSelector selector) const {
  return FPresetSelectors[selector];
}

void TForm1::CategoryChange() {
  FillFormatList();
}

void TForm1::FillFormatList() {
  bsSkinOfficeComboBox1->Clear();
  bsSkinOfficeComboBox1->repaint();
  for (const auto& entry : presets::FormatListEntries(bsSkinOfficeComboBox2->ItemIndex()))
    bsSkinOfficeComboBox1->AddItem(
        {QString::fromUtf8(entry.Title.data(), entry.Title.size()),
         QString::fromUtf8(entry.Description.data(), entry.Description.size()),
         appicons::FormatIcon(entry.Icon)});
  bsSkinOfficeComboBox1->repaint();
  bsSkinOfficeComboBox1->SetItemIndex(0);
}

void TForm1::FormatChange() {
  FillPresetLists();
  int row = SelectedRow();
  if (row < 0) return;
  // The selected row takes the new format's data, its title's extension and its format code.
  presets::TFormatChoice choice = CurrentChoice();
  const presets::TOutputFormat* format = presets::FormatAt(choice);
  if (!format) return;
  presets::ApplyFormatData(FCurrent, choice, FFileOutPutPath, OverwriteFiles());
  FJobs.WriteFormat(row, FCurrent, presets::TitleExtension(format->Title), choice);
  presets::ReadPresetLists(FCurrent, PresetTexts());
  ShowRow(row);
  FocusJobList();
}

void TForm1::FillPresetLists() {
  for (auto* box : FPresetSelectors) box->Clear();
  for (auto* box : FPresetSelectors) box->setEnabled(true);
  presets::TFormatChoice choice = CurrentChoice();
  presets::MarkFormatChosen(FCurrent, choice);
  auto presetsOfFormat = presets::FormatPresets(choice);
  if (!presetsOfFormat) return;
  for (int s = 0; s < presets::kPresetSelectorCount; ++s) {
    const presets::TSelectorPreset& preset = presetsOfFormat->Selectors[s];
    std::vector<QString> items;
    for (const char* entry : preset.List->Entries) items.push_back(QString::fromUtf8(entry));
    FPresetSelectors[s]->AddItems(items);
    FPresetSelectors[s]->SetItemIndex(preset.DefaultIndex);
  }
  for (TPresetSelector s : kVideoSelectors)
    if (!presetsOfFormat->Selectors[s].Enabled) FPresetSelectors[s]->setEnabled(false);
}

void TForm1::ParameterChange(TPresetSelector selector) {
  // Without a selected row a parameter only prepares the next add, which reads all six
  // selectors then.
  int row = SelectedRow();
  if (row < 0) return;
  TSkinComboBox* box = PresetSelector(selector);
  presets::ApplyPresetText(FCurrent, selector, S(box->currentText()));
  FJobs.WriteParameter(row, selector, box->ItemIndex(), FCurrent);
  ShowRow(row);
  FocusJobList();
}

std::array<std::string, presets::kPresetSelectorCount> TForm1::PresetTexts() const {
  std::array<std::string, presets::kPresetSelectorCount> texts;
  for (int s = 0; s < presets::kPresetSelectorCount; ++s)
    texts[s] = S(FPresetSelectors[s]->currentText());
  return texts;
}

std::array<int, presets::kPresetSelectorCount> TForm1::PresetIndexes() const {
  std::array<int, presets::kPresetSelectorCount> indexes;
  for (int s = 0; s < presets::kPresetSelectorCount; ++s)
    indexes[s] = FPresetSelectors[s]->ItemIndex();
  return indexes;
}

int TForm1::SelectedRow() const {
  return lvFiles->SelectedRow();
}

void TForm1::FocusJobList() {
  if (lvFiles->isVisible()) lvFiles->setFocus();
}
