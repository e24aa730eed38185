// The form-wide settings as the program set them. Every backend keeps one per form and answers
// the form's getters from it; how it shows them (window styles, flags, a brush) is its own.
#pragma once

#include <string>
#include <string_view>

#include "platform/form_definition.h"

struct TFormSettings {
  TFormSettings() = default;
  // The font's name views fontName, so a copy would point into the original.
  TFormSettings(const TFormSettings&) = delete;
  TFormSettings& operator=(const TFormSettings&) = delete;

  void SetFont(const TFontDefinition& definition) {
    fontName = definition.Name;
    font = definition;
    font.Name = fontName;
  }

  TBorderStyle borderStyle = TBorderStyle::bsSizeable;
  unsigned borderIcons = biSystemMenu | biMinimize | biMaximize;
  TFormStyle formStyle = TFormStyle::fsNormal;
  TPosition position = TPosition::poDesigned;
  TSystemColor color = TSystemColor::clBtnFace;
  std::u16string fontName;
  TFontDefinition font;  // its Name views fontName
  std::string iconName;
};
