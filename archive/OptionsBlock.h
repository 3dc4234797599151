#pragma once

#include "ScrambleKey.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quire {

inline constexpr size_t OptionsRecordSize = 2775;
inline constexpr size_t OptionsFieldCount = 43;

struct OptionField {
    // Empty for the fields the viewer does not use.
    std::string_view Name;
    uint16_t Position;
    uint16_t Width;
};

// The 43 fields in section order.
std::span<const OptionField, OptionsFieldCount> OptionFields();
// Index of a named field, or -1.
int OptionFieldIndex(std::string_view name);

// The decoded book options: each field's text is its bytes up to the first zero.
class OptionsBlock {
public:
    std::string Text(std::string_view name) const;
    std::string FieldText(size_t index) const;
    std::span<uint8_t> Field(size_t index);

    std::string WindowHeight() const { return Text("WindowHeight"); }
    std::string WindowWidth() const { return Text("WindowWidth"); }
    std::string WindowTop() const { return Text("WindowTop"); }
    std::string WindowLeft() const { return Text("WindowLeft"); }
    std::string IconEntry() const { return Text("IconEntry"); }
    std::string StartPage() const { return Text("StartPage"); }
    std::string LogoEntry() const { return Text("LogoEntry"); }
    std::string SplashEntry() const { return Text("SplashEntry"); }
    std::string WindowTitle() const { return Text("WindowTitle"); }
    std::string PrintFlag() const { return Text("PrintFlag"); }
    std::string EscapeFlag() const { return Text("EscapeFlag"); }

private:
    std::array<uint8_t, OptionsRecordSize> m_bytes {};
};

// Fills field `index` from rawOptions at optionsCursor, unscrambles it in
// Options mode and advances the cursor by the field's width.
// rawOptions is the whole 5,000-byte area: a short section reads its zero tail.
void ReadOptionField(OptionsBlock&, size_t index, std::span<const uint8_t> rawOptions, size_t& optionsCursor,
    const ScrambleKey&);

// The 43 calls of start-up, in table order, with the cursor starting at 0.
OptionsBlock DecodeOptions(std::span<const uint8_t> rawOptions, const ScrambleKey&);

}
