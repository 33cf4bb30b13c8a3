// The text interface (AtkText) of the labels and the text box: a label's
// line, the text box's folder, each one line, with the caret where the tree
// puts it. Readers read by character, word and line at an offset, as in a
// toolkit's entry.
#include "os/linux/atk/atk_objects.h"

#include <algorithm>

using platform::AccessibleNode;
using platform::AccessibleRole;

namespace atkadapter {

namespace {

// What a node's text interface reads: the text box's folder, a label's line.
const char* textOf(const AccessibleNode& node) {
    return node.role == AccessibleRole::EditableText ? node.text : node.name;
}

// A node's text as Unicode characters.
struct Characters {
    gunichar* text = nullptr;
    glong length = 0;
    explicit Characters(gpointer object) {
        if (const AccessibleNode* node = nodeOf(object))
            text = g_utf8_to_ucs4_fast(Utf8(textOf(*node)).bytes, -1, &length);
    }
    ~Characters() { g_free(text); }
    Characters(const Characters&) = delete;
    Characters& operator=(const Characters&) = delete;
    bool blank(glong at) const { return g_unichar_isspace(text[at]); }
    // A word starts at a non-blank after a blank (or at the start), and ends
    // at a blank after a non-blank (or at the end).
    bool wordStart(glong at) const { return at < length && !blank(at) && (at == 0 || blank(at - 1)); }
    bool wordEnd(glong at) const { return at > 0 && !blank(at - 1) && (at == length || blank(at)); }
};

struct Span {
    gint start;
    gint end;
};

// The unit of `boundary` at `offset`; empty at the end of the text.
Span spanAt(const Characters& text, gint offset, AtkTextBoundary boundary) {
    const auto length = static_cast<gint>(text.length);
    offset = std::clamp<gint>(offset, 0, length);
    switch (boundary) {
    case ATK_TEXT_BOUNDARY_CHAR:
        return offset < length ? Span{offset, offset + 1} : Span{length, length};
    case ATK_TEXT_BOUNDARY_WORD_START: {
        gint start = offset;
        while (start > 0 && !text.wordStart(start)) --start;
        gint end = offset + 1;
        while (end < length && !text.wordStart(end)) ++end;
        return offset < length ? Span{start, std::min(end, length)} : Span{start, length};
    }
    case ATK_TEXT_BOUNDARY_WORD_END: {
        gint start = offset;
        while (start > 0 && !text.wordEnd(start)) --start;
        gint end = std::max(offset, start + 1);
        while (end < length && !text.wordEnd(end)) ++end;
        return Span{start, std::min(end, length)};
    }
    default:  // sentences and lines: every text here is one line
        return Span{0, length};
    }
}

gchar* substring(const Characters& text, Span span) {
    if (text.text == nullptr || span.end <= span.start) return g_strdup("");
    return g_ucs4_to_utf8(text.text + span.start, span.end - span.start, nullptr, nullptr, nullptr);
}

gchar* answer(const Characters& text, Span span, gint* start, gint* end) {
    if (start != nullptr) *start = span.start;
    if (end != nullptr) *end = span.end;
    return substring(text, span);
}

gchar* textAtOffset(AtkText* object, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    const Characters text(object);
    return answer(text, spanAt(text, offset, boundary), start, end);
}

gchar* textBeforeOffset(AtkText* object, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    const Characters text(object);
    const Span at = spanAt(text, offset, boundary);
    return answer(text, at.start > 0 ? spanAt(text, at.start - 1, boundary) : Span{0, 0}, start, end);
}

gchar* textAfterOffset(AtkText* object, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    const Characters text(object);
    const auto length = static_cast<gint>(text.length);
    const Span at = spanAt(text, offset, boundary);
    return answer(text, at.end < length ? spanAt(text, at.end, boundary) : Span{length, length}, start, end);
}

AtkTextBoundary boundaryOf(AtkTextGranularity granularity) {
    switch (granularity) {
    case ATK_TEXT_GRANULARITY_CHAR:
        return ATK_TEXT_BOUNDARY_CHAR;
    case ATK_TEXT_GRANULARITY_WORD:
        return ATK_TEXT_BOUNDARY_WORD_START;
    case ATK_TEXT_GRANULARITY_SENTENCE:
        return ATK_TEXT_BOUNDARY_SENTENCE_START;
    default:
        return ATK_TEXT_BOUNDARY_LINE_START;
    }
}

gchar* stringAtOffset(AtkText* object, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
    return textAtOffset(object, offset, boundaryOf(granularity), start, end);
}

gchar* textBetween(AtkText* object, gint start, gint end) {
    const Characters text(object);
    const auto length = static_cast<gint>(text.length);
    if (end < 0 || end > length) end = length;
    return substring(text, Span{std::clamp<gint>(start, 0, end), end});
}

gint characterCount(AtkText* object) { return static_cast<gint>(Characters(object).length); }

gunichar characterAt(AtkText* object, gint offset) {
    const Characters text(object);
    return offset >= 0 && offset < text.length ? text.text[offset] : 0;
}

// A text without a caret (a label) answers 0, as a toolkit's label does.
gint caretOffset(AtkText* object) {
    const AccessibleNode* node = nodeOf(object);
    return node != nullptr && node->caret >= 0 ? static_cast<gint>(node->caret) : 0;
}

// The caret cannot leave where the tree puts it: only that place is taken.
gboolean setCaretOffset(AtkText* object, gint offset) { return offset == caretOffset(object); }

// One run of plain text: no attributes, from the start to the end.
AtkAttributeSet* runAttributes(AtkText* object, gint, gint* start, gint* end) {
    if (start != nullptr) *start = 0;
    if (end != nullptr) *end = characterCount(object);
    return nullptr;
}

AtkAttributeSet* defaultAttributes(AtkText*) { return nullptr; }

gint selectionCount(AtkText*) { return 0; }

gchar* selection(AtkText*, gint, gint* start, gint* end) {
    if (start != nullptr) *start = 0;
    if (end != nullptr) *end = 0;
    return nullptr;
}

// A character's box: the node's box cut into equal parts, which is as near
// as a reader needs to show where it is.
void characterExtents(AtkText* object, gint offset, gint* x, gint* y, gint* width, gint* height,
                      AtkCoordType coordinates) {
    gint left = 0, top = 0, boxWidth = 0, boxHeight = 0;
    atk_component_get_extents(ATK_COMPONENT(object), &left, &top, &boxWidth, &boxHeight, coordinates);
    const gint count = std::max(characterCount(object), 1);
    const gint each = boxWidth / count;
    if (x != nullptr) *x = left + each * std::clamp(offset, 0, count);
    if (y != nullptr) *y = top;
    if (width != nullptr) *width = each;
    if (height != nullptr) *height = boxHeight;
}

}  // namespace

void textInterfaceInit(gpointer iface, gpointer) {
    auto* text = static_cast<AtkTextIface*>(iface);
    text->get_text = textBetween;
    text->get_text_at_offset = textAtOffset;
    text->get_text_before_offset = textBeforeOffset;
    text->get_text_after_offset = textAfterOffset;
    text->get_string_at_offset = stringAtOffset;
    text->get_character_count = characterCount;
    text->get_character_at_offset = characterAt;
    text->get_caret_offset = caretOffset;
    text->set_caret_offset = setCaretOffset;
    text->get_run_attributes = runAttributes;
    text->get_default_attributes = defaultAttributes;
    text->get_n_selections = selectionCount;
    text->get_selection = selection;
    text->get_character_extents = characterExtents;
}

}  // namespace atkadapter
