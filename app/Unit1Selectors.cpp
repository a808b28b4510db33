// The main window: the category, format and parameter selectors and the current output settings
// they make; with a row selected they edit that row.
#include "app/AppIcons.h"
#include "app/JobListController.h"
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
  {
    // The new format's default entries replace the shown ones; the rows take the whole choice
    // below.
    bool filling = FFillingPresets;
    FFillingPresets = true;
    FillPresetLists();
    FFillingPresets = filling;
  }
  if (FShowingRow) return;
  StoreLastOutput();
  std::vector<int> rows = SelectedRows();
  presets::TFormatChoice choice = CurrentChoice();
  if (rows.empty() || !presets::FormatAt(choice)) return;
  // Every selected row converts what the selectors now show, each keeping its own name.
  FJobList->FinishRename();
  jobs::TOutputChoice shown{choice, PresetTexts()};
  for (int row : rows) FJobList->SetRowChoice(row, shown);
  FCurrent = presets::ChoiceSettings(choice, shown.Texts);
  FocusJobList();
}

void TForm1::FillPresetLists() {
  for (auto* box : FPresetSelectors) box->Clear();
  for (auto* box : FPresetSelectors) box->setEnabled(true);
  presets::TFormatChoice choice = CurrentChoice();
  presets::MarkFormatChosen(FCurrent, choice);
  auto presetsOfFormat = presets::FormatPresets(choice, KeepLosslessSource());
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
  if (FShowingRow || FFillingPresets) return;
  StoreLastOutput();
  std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  FJobList->FinishRename();
  std::string text = S(PresetSelector(selector)->currentText());
  presets::ApplyPresetText(FCurrent, selector, text);
  // Each selected row takes the entry when its own format lists it.
  for (int row : rows) {
    auto choice = jobs::RowChoice(Jobs().Row(row));
    if (!choice) continue;
    choice->Texts[selector] = text;
    if (jobs::EntryIndexes(choice->Format, choice->Texts)[selector] < 0) continue;
    FJobList->SetRowChoice(row, *choice);
  }
  FocusJobList();
}

void TForm1::SetSelectors(const jobs::TOutputChoice& choice) {
  bsSkinOfficeComboBox2->SetItemIndex(choice.Format.Category);
  bsSkinOfficeComboBox1->SetItemIndex(choice.Format.Position);
  jobs::TPresetIndexes indexes = jobs::EntryIndexes(choice.Format, choice.Texts);
  for (TPresetSelector s : presets::kSelectorIndexOrder)
    PresetSelector(s)->SetItemIndex(indexes[s]);
}

void TForm1::ShowRowChoice(const jobs::TOutputChoice& choice) {
  bool showing = FShowingRow;
  FShowingRow = true;
  SetSelectors(choice);
  FShowingRow = showing;
  FCurrent = presets::ChoiceSettings(choice.Format, choice.Texts);
}

void TForm1::ResetCurrentSettings() {
  presets::ResetCurrentSettings(FCurrent);
}

void TForm1::SetCurrentSettings(const presets::TCurrentSettings& settings) {
  FCurrent = settings;
}

std::array<std::string, presets::kPresetSelectorCount> TForm1::PresetTexts() const {
  std::array<std::string, presets::kPresetSelectorCount> texts;
  for (int s = 0; s < presets::kPresetSelectorCount; ++s)
    texts[s] = S(FPresetSelectors[s]->currentText());
  return texts;
}

int TForm1::SelectedRow() const {
  return lvFiles->SelectedRow();
}

std::vector<int> TForm1::SelectedRows() const {
  return lvFiles->SelectedRows();
}

void TForm1::FocusJobList() {
  if (lvFiles->isVisible()) lvFiles->setFocus();
}
