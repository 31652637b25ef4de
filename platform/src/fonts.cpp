#include "platform/fonts.hpp"

#include <FL/Fl.H>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <set>

namespace orvane {

namespace {

struct Style {
    std::string_view family;
    bool bold = false;
    bool italic = false;
};

bool ends_with_word(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    std::string_view tail = text.substr(text.size() - word.size());
    if (!std::equal(tail.begin(), tail.end(), word.begin(), word.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        }))
        return false;
    return text.size() == word.size() || text[text.size() - word.size() - 1] == ' ';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Splits trailing style words off the family: "Consolas Bold" -> "Consolas", bold.
Style parse_style(std::string_view name) {
    Style style;
    name = trim(name);
    for (bool again = true; again;) {
        again = false;
        for (std::string_view word : {"bold", "italic", "oblique"}) {
            if (!ends_with_word(name, word)) continue;
            (word == "bold" ? style.bold : style.italic) = true;
            name = trim(name.substr(0, name.size() - word.size()));
            again = true;
        }
    }
    style.family = name;
    return style;
}

// Text whose every character the face must have: Chinese of the UI and Latin letters, digits.
constexpr std::array<FcChar32, 9> kSample = {0x4E2D, 0x6587, 0x5B57, 0x4F53, 0x8BBE,
                                             0x7F6E, 'A', 'g', '0'};

bool covers_sample(FcPattern* font) {
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch) return false;
    return std::all_of(kSample.begin(), kSample.end(),
                       [charset](FcChar32 c) { return FcCharSetHasChar(charset, c); });
}

// The first family, in fontconfig's order of preference for `style`, whose face covers the sample.
std::string covering_family(const Style& style) {
    std::unique_ptr<FcPattern, void (*)(FcPattern*)> pattern(FcPatternCreate(), FcPatternDestroy);
    const std::string family(style.family);
    if (!family.empty())
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
    if (style.bold) FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_BOLD);
    if (style.italic) FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ITALIC);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());

    FcResult result;
    std::unique_ptr<FcFontSet, void (*)(FcFontSet*)> fonts(
        FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result), FcFontSetDestroy);
    if (!fonts) return family;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* found = nullptr;
        if (covers_sample(fonts->fonts[i]) &&
            FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &found) == FcResultMatch)
            return reinterpret_cast<const char*>(found);
    }
    return family;
}

}  // namespace

std::string resolve_font_name(std::string_view name) {
    const Style style = parse_style(name);
    const char mark = style.bold ? (style.italic ? 'P' : 'B') : (style.italic ? 'I' : ' ');
    return mark + covering_family(style);
}

void set_font(Fl_Font index, std::string_view name) {
    // The toolkit keeps the pointer it is given, so every name set stays alive.
    static std::set<std::string> names;
    Fl::set_font(index, names.insert(resolve_font_name(name)).first->c_str());
}

void setup_fonts() {
    static constexpr std::pair<Fl_Font, std::string_view> kFonts[] = {
        {FL_HELVETICA, "Helvetica"},
        {FL_HELVETICA_BOLD, "Helvetica Bold"},
        {FL_HELVETICA_ITALIC, "Helvetica Italic"},
        {FL_HELVETICA_BOLD_ITALIC, "Helvetica Bold Italic"},
        {FL_COURIER, "Courier"},
        {FL_COURIER_BOLD, "Courier Bold"},
        {FL_COURIER_ITALIC, "Courier Italic"},
        {FL_COURIER_BOLD_ITALIC, "Courier Bold Italic"},
        {FL_TIMES, "Times"},
        {FL_TIMES_BOLD, "Times Bold"},
        {FL_TIMES_ITALIC, "Times Italic"},
        {FL_TIMES_BOLD_ITALIC, "Times Bold Italic"},
        {FL_SCREEN, "Consolas"},
        {FL_SCREEN_BOLD, "Consolas Bold"},
    };
    for (const auto& [index, name] : kFonts) set_font(index, name);
}

}  // namespace orvane
