/*
 * Turns the scrambled options area into a fixed record whose fields are found through one table of
 * positions and widths. DecodeOptions walks the table in order, and one cursor passed from field
 * to field tells where each starts in the raw bytes. Lookups by name go through the same table, so
 * its row order fixes both the decoding and the indexes.
 */
#include "OptionsBlock.h"

#include <algorithm>

namespace quire {

namespace {

constexpr std::array<OptionField, OptionsFieldCount> Fields = { {
    { "WindowHeight", 0, 5 },
    { "WindowWidth", 5, 5 },
    { "", 10, 30 },
    { "WindowTop", 40, 5 },
    { "WindowLeft", 45, 5 },
    { "", 50, 30 },
    { "", 80, 100 },
    { "", 180, 100 },
    { "", 280, 30 },
    { "", 310, 30 },
    { "", 340, 30 },
    { "", 370, 30 },
    { "", 400, 30 },
    { "IconEntry", 430, 100 },
    { "StartPage", 530, 100 },
    { "", 630, 100 },
    { "", 730, 80 },
    { "", 810, 80 },
    { "", 890, 80 },
    { "", 970, 80 },
    { "", 1050, 80 },
    { "", 1130, 80 },
    { "", 1210, 80 },
    { "", 1290, 80 },
    { "", 1370, 80 },
    { "", 1450, 80 },
    { "", 1530, 80 },
    { "", 1610, 80 },
    { "", 1690, 80 },
    { "", 1770, 80 },
    { "", 1850, 80 },
    { "", 1930, 100 },
    { "LogoEntry", 2030, 100 },
    { "SplashEntry", 2130, 100 },
    { "", 2230, 30 },
    { "WindowTitle", 2260, 100 },
    { "", 2360, 100 },
    { "", 2460, 100 },
    { "", 2560, 100 },
    { "", 2660, 100 },
    { "PrintFlag", 2760, 5 },
    { "EscapeFlag", 2765, 5 },
    { "", 2770, 5 },
} };

// Checked at compile time: each row must start where the one before it ends, and the last must end
// at the record's size. The raw cursor advances by widths alone, so a gap or overlap would make it
// drift away from Position.
constexpr bool FieldsAreBackToBack()
{
    size_t position = 0;
    for (const auto& field : Fields) {
        if (field.Position != position)
            return false;
        position += field.Width;
    }
    return position == OptionsRecordSize;
}
static_assert(FieldsAreBackToBack());

}

std::span<const OptionField, OptionsFieldCount> OptionFields()
{
    return Fields;
}

int OptionFieldIndex(std::string_view name)
{
    for (size_t i = 0; i < Fields.size(); ++i) {
        // Unused rows have an empty name, so without this check an empty name would find the first
        // of them, index 2.
        if (!name.empty() && Fields[i].Name == name)
            return static_cast<int>(i);
    }
    return -1;
}

std::string OptionsBlock::FieldText(size_t index) const
{
    const auto& field = Fields.at(index);
    auto begin = m_bytes.begin() + field.Position;
    auto end = begin + field.Width;
    // A field filled to its full width has no zero; find then gives end and the text is the whole
    // field.
    return std::string(begin, std::find(begin, end, uint8_t { 0 }));
}

std::string OptionsBlock::Text(std::string_view name) const
{
    int index = OptionFieldIndex(name);
    return index < 0 ? std::string() : FieldText(static_cast<size_t>(index));
}

std::span<uint8_t> OptionsBlock::Field(size_t index)
{
    const auto& field = Fields.at(index);
    return std::span<uint8_t>(m_bytes).subspan(field.Position, field.Width);
}

void ReadOptionField(OptionsBlock& block, size_t index, std::span<const uint8_t> rawOptions, size_t& optionsCursor,
    const ScrambleKey& key)
{
    auto field = block.Field(index);
    // Clears the whole field first, so whatever follows the copied text is zero and a reused block
    // keeps nothing from an earlier read.
    std::fill(field.begin(), field.end(), uint8_t { 0 });
    for (size_t i = 0; i < field.size(); ++i) {
        size_t at = optionsCursor + i;
        uint8_t byte = at < rawOptions.size() ? rawOptions[at] : 0;
        // Stops at the stored zero, before unscrambling; bytes past the end of rawOptions count as
        // zero too.
        if (byte == 0)
            break;
        field[i] = byte;
    }
    // Each field is a call of its own, so the key starts again at position 0 for every field.
    UnscrambleBuffer(key, ScrambleMode::Options, field.data(), field.size());
    // Advances by the full width even when the text ended early: WindowWidth starts at 5 and
    // leaves the cursor at 10, whatever its length.
    optionsCursor += field.size();
}

OptionsBlock DecodeOptions(std::span<const uint8_t> rawOptions, const ScrambleKey& key)
{
    OptionsBlock block;
    size_t cursor = 0;
    for (size_t i = 0; i < OptionsFieldCount; ++i)
        ReadOptionField(block, i, rawOptions, cursor, key);
    return block;
}

}
