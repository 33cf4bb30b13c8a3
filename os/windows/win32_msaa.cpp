#include "os/windows/win32_msaa.h"

#include <oleacc.h>

#include <algorithm>
#include <cstdio>

#include "os/windows/win32_oleacc.h"
#include "platform/accessibility.h"

using platform::AccessibleEvent;
using platform::AccessibleEventKind;
using platform::AccessibleNode;
using platform::AccessibleRole;
using platform::AccessibleTree;

namespace {

// ---------------------------------------------------------------- tables

struct RoleEntry {
    AccessibleRole role;
    LONG system;
    DWORD states;  // always set for the role
};
constexpr RoleEntry Roles[] = {
    {AccessibleRole::StaticText, ROLE_SYSTEM_STATICTEXT, STATE_SYSTEM_READONLY},
    {AccessibleRole::PushButton, ROLE_SYSTEM_PUSHBUTTON, 0},
    {AccessibleRole::EditableText, ROLE_SYSTEM_TEXT, 0},
    {AccessibleRole::ProgressBar, ROLE_SYSTEM_PROGRESSBAR, STATE_SYSTEM_READONLY},
};

struct StateEntry {
    uint32_t state;
    DWORD system;
};
constexpr StateEntry States[] = {
    {platform::AccessibleFocusable, STATE_SYSTEM_FOCUSABLE},
    {platform::AccessibleFocused, STATE_SYSTEM_FOCUSED},
    {platform::AccessibleUnavailable, STATE_SYSTEM_UNAVAILABLE},
};

struct EventEntry {
    AccessibleEventKind kind;
    DWORD system;
};
// A page change is announced by the alert child (below) after the client's
// children were replaced, see sendEvents.
constexpr EventEntry Events[] = {
    {AccessibleEventKind::FocusChanged, EVENT_OBJECT_FOCUS},
    {AccessibleEventKind::NameChanged, EVENT_OBJECT_NAMECHANGE},
    {AccessibleEventKind::ValueChanged, EVENT_OBJECT_VALUECHANGE},
};

const RoleEntry& roleOf(const AccessibleNode& node) {
    for (const RoleEntry& entry : Roles)
        if (entry.role == node.role) return entry;
    return Roles[0];
}

DWORD statesOf(const AccessibleNode& node) {
    DWORD system = roleOf(node).states;
    for (const StateEntry& entry : States)
        if (node.states & entry.state) system |= entry.system;
    return system;
}

// ---------------------------------------------------------------- values

// Child ids: each showing of a page has a block of ids of its own, node i
// the block's first id plus i. An id a reader kept from a page that is gone
// then names no child of the page now; numbered alike on every page, it
// would name whatever button took its place (on the ready page the folder
// page's Next is its Next; other pairs reach Exit or Finish). The
// enumeration (IEnumVARIANT, below) gives the ids, and so AccessibleChildren.
constexpr LONG ChildIdsPerPage = 64;
static_assert(ChildIdsPerPage >= platform::MaxAccessibleNodes + 1, "the nodes and the alert");
constexpr uint32_t PageIdBlocks = uint32_t{1} << 24;  // the ids stay positive

LONG firstChildId(const AccessibleTree& tree) {
    return static_cast<LONG>(tree.pageSerial % PageIdBlocks) * ChildIdsPerPage + 1;
}
LONG childIdOf(const AccessibleTree& tree, int index) { return firstChildId(tree) + index; }

// After the page's nodes the client has one more child: an alert (role
// ROLE_SYSTEM_ALERT) named by the page's announcement and placed where its
// lines are drawn. EVENT_SYSTEM_ALERT on it makes NVDA, JAWS and Narrator read
// the new page: NVDA reads alert events only from objects of the alert role.
LONG alertChildId(const AccessibleTree& tree) { return childIdOf(tree, tree.count); }

// A Windows-1252 text as a BSTR.
BSTR toText(const char* text) {
    WCHAR wide[platform::AccessibleLinesSize];
    UINT length = 0;
    for (const char* p = text; *p != '\0' && length < platform::AccessibleLinesSize; ++p)
        wide[length++] = platform::windows1252ToUnicode(static_cast<uint8_t>(*p));
    return SysAllocStringLen(wide, length);
}

void setNumber(VARIANT* result, LONG number) {
    VariantInit(result);
    result->vt = VT_I4;
    result->lVal = number;
}

// The one client object, created when first asked for, and what the events
// compare with.
HWND servedWindow = nullptr;
int servedScale = 1;
IAccessible* client = nullptr;
AccessibleTree lastSent;

bool focusIsHere() { return servedWindow != nullptr && GetForegroundWindow() == servedWindow; }

// The ids of a tree's children in order, from `from` on, into `ids`, as a
// reader enumerates them (the count given).
ULONG childIds(const AccessibleTree& tree, ULONG from, ULONG wanted, VARIANT* ids) {
    const auto total = static_cast<ULONG>(tree.count + 1);  // the nodes and the alert
    ULONG given = 0;
    for (; given < wanted && from + given < total; ++given) {
        VariantInit(&ids[given]);
        ids[given].vt = VT_I4;
        ids[given].lVal = childIdOf(tree, static_cast<int>(from + given));
    }
    return given;
}

// A copy of an enumeration (IEnumVARIANT::Clone): the ids of the page it was
// made on, from where that one stood.
class ChildIdCopy final : public IEnumVARIANT {
public:
    ChildIdCopy(const AccessibleTree& tree, ULONG at)
        : count(childIds(tree, 0, MaxIds, ids)), position(std::min(at, count)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IEnumVARIANT)) {
            *object = static_cast<IEnumVARIANT*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG wanted, VARIANT* out, ULONG* fetched) override {
        if (out == nullptr) return E_POINTER;
        ULONG given = 0;
        for (; given < wanted && position < count; ++given, ++position) out[given] = ids[position];
        if (fetched != nullptr) *fetched = given;
        return given == wanted ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG skipped) override {
        position = std::min(position + skipped, count);
        return position < count || skipped == 0 ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        position = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** copy) override {
        if (copy == nullptr) return E_POINTER;
        *copy = new ChildIdCopy(*this);
        return S_OK;
    }

private:
    static constexpr ULONG MaxIds = platform::MaxAccessibleNodes + 1;
    ChildIdCopy(const ChildIdCopy& other) : count(other.count), position(other.position) {
        std::copy(other.ids, other.ids + other.count, ids);
    }
    ~ChildIdCopy() = default;

    VARIANT ids[MaxIds];
    ULONG count;
    ULONG position;
    LONG references = 1;
};

// The window's client area as an IAccessible whose children are the nodes
// of the tree the application describes at the moment of each call, and the
// enumeration of their ids.
class ClientObject final : public IAccessible, public IEnumVARIANT {
public:
    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDispatch) || IsEqualIID(id, __uuidof(IAccessible))) {
            *object = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        if (IsEqualIID(id, IID_IEnumVARIANT)) {
            *object = static_cast<IEnumVARIANT*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // IDispatch: clients use the vtable; there is no type information.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        if (parent == nullptr) return E_POINTER;
        *parent = nullptr;
        if (!IsWindow(servedWindow) || oleacc::functions() == nullptr) return CO_E_OBJNOTCONNECTED;
        return oleacc::functions()->createStdAccessibleObject(servedWindow, OBJID_WINDOW, IID_IDispatch,
                                                               reinterpret_cast<void**>(parent));
    }

    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
        if (count == nullptr) return E_POINTER;
        AccessibleTree tree;
        if (!describe(tree)) return CO_E_OBJNOTCONNECTED;
        *count = tree.count + 1;  // the page's nodes and the alert
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        AccessibleTree tree;
        if (!describe(tree)) return CO_E_OBJNOTCONNECTED;
        const int index = childIndex(child, tree);
        if (index == Invalid) return E_INVALIDARG;
        if (index == Self) {
            AddRef();
            *object = this;
            return S_OK;
        }
        return S_FALSE;  // a simple element (the alert too): the parent answers for it
    }

    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        return textOf(child, name, [](const AccessibleTree& tree, int index) -> BSTR {
            if (index == Self) return toText(tree.windowName);
            if (index == Alert) return toText(tree.announcement);
            return toText(tree.nodes[index].heardName);
        });
    }

    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        return textOf(child, value, [](const AccessibleTree& tree, int index) -> BSTR {
            if (index == Self || index == Alert) return nullptr;
            const AccessibleNode& node = tree.nodes[index];
            if (node.role == AccessibleRole::EditableText) return toText(node.text);
            if (node.role != AccessibleRole::ProgressBar) return nullptr;
            char percent[8];
            std::snprintf(percent, sizeof percent, "%d%%", static_cast<int>(node.value));
            return toText(percent);
        });
    }

    // No description, also for the client (the tree's windowDescription):
    // readers here have always heard the version line as a child only.
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override { return noText(child, text); }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* text) override { return noText(child, text); }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* text) override {
        return noText(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) override {
        if (file != nullptr) *file = nullptr;
        if (topic != nullptr) *topic = 0;
        return DISP_E_MEMBERNOTFOUND;
    }

    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        return numberOf(child, role, [](const AccessibleTree& tree, int index) -> LONG {
            if (index == Alert) return ROLE_SYSTEM_ALERT;
            return index == Self ? ROLE_SYSTEM_CLIENT : roleOf(tree.nodes[index]).system;
        });
    }

    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        return numberOf(child, state, [](const AccessibleTree& tree, int index) -> LONG {
            if (index == Alert) return STATE_SYSTEM_READONLY;
            if (index != Self) return static_cast<LONG>(statesOf(tree.nodes[index]));
            return STATE_SYSTEM_FOCUSABLE | (focusIsHere() ? STATE_SYSTEM_FOCUSED : 0);
        });
    }

    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override {
        if (child == nullptr) return E_POINTER;
        VariantInit(child);
        AccessibleTree tree;
        if (!describe(tree)) return CO_E_OBJNOTCONNECTED;
        if (!focusIsHere()) return S_FALSE;
        LONG focused = CHILDID_SELF;
        for (int i = 0; i < tree.count; ++i)
            if (tree.nodes[i].states & platform::AccessibleFocused) focused = childIdOf(tree, i);
        setNumber(child, focused);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
        if (children == nullptr) return E_POINTER;
        VariantInit(children);
        return DISP_E_MEMBERNOTFOUND;
    }

    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return textOf(child, action, [](const AccessibleTree& tree, int index) -> BSTR {
            if (index < 0 || tree.nodes[index].role != AccessibleRole::PushButton) return nullptr;
            return SysAllocString(L"Press");
        });
    }

    HRESULT STDMETHODCALLTYPE accSelect(LONG, VARIANT) override { return DISP_E_MEMBERNOTFOUND; }

    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override {
        if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) return E_POINTER;
        *left = *top = *width = *height = 0;
        AccessibleTree tree;
        if (!describe(tree)) return CO_E_OBJNOTCONNECTED;
        const int index = childIndex(child, tree);
        if (index == Invalid) return E_INVALIDARG;
        POINT origin{0, 0};
        ClientToScreen(servedWindow, &origin);
        RECT area{0, 0, tree.windowWidth, tree.windowHeight};
        if (index != Self) {
            const platform::Rect& bounds = index == Alert ? tree.announcementBounds : tree.nodes[index].bounds;
            area = RECT{bounds.left, bounds.top, bounds.right, bounds.bottom};
        }
        *left = origin.x + area.left * servedScale;
        *top = origin.y + area.top * servedScale;
        *width = (area.right - area.left) * servedScale;
        *height = (area.bottom - area.top) * servedScale;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
        if (end == nullptr) return E_POINTER;
        VariantInit(end);
        AccessibleTree tree;
        if (!describe(tree)) return CO_E_OBJNOTCONNECTED;
        const int index = childIndex(start, tree);
        if (index == Invalid) return E_INVALIDARG;
        int to = Invalid;  // a node index
        switch (direction) {
        case NAVDIR_FIRSTCHILD:
            if (index != Self) return E_INVALIDARG;
            to = 0;
            break;
        case NAVDIR_LASTCHILD:
            if (index != Self) return E_INVALIDARG;
            to = tree.count;  // the alert
            break;
        case NAVDIR_NEXT:
            if (index == Alert) return S_FALSE;
            if (index != Self) to = index + 1;
            break;
        case NAVDIR_PREVIOUS:
            if (index == Alert) to = tree.count - 1;
            else if (index != Self) to = index - 1;
            break;
        default:
            return DISP_E_MEMBERNOTFOUND;  // no spatial navigation
        }
        if (to < 0 || to > tree.count) return S_FALSE;
        setNumber(end, childIdOf(tree, to));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override {
        if (child == nullptr) return E_POINTER;
        VariantInit(child);
        AccessibleTree tree;
        if (!describe(tree)) return CO_E_OBJNOTCONNECTED;
        POINT point{x, y};
        ScreenToClient(servedWindow, &point);
        if (point.x < 0 || point.y < 0 || point.x >= tree.windowWidth * servedScale ||
            point.y >= tree.windowHeight * servedScale)
            return S_FALSE;
        const LONG bufferX = point.x / servedScale, bufferY = point.y / servedScale;
        LONG found = CHILDID_SELF;
        for (int i = 0; i < tree.count; ++i) {
            const platform::Rect& bounds = tree.nodes[i].bounds;
            if (bufferX >= bounds.left && bufferX < bounds.right && bufferY >= bounds.top && bufferY < bounds.bottom)
                found = childIdOf(tree, i);  // the last one drawn is on top
        }
        setNumber(child, found);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        AccessibleTree tree;
        if (!describe(tree)) return CO_E_OBJNOTCONNECTED;
        // An id of a page that is gone is no child now: nothing is pressed.
        const int index = childIndex(child, tree);
        if (index == Invalid) return E_INVALIDARG;
        if (index < 0 || !platform::pressAccessibleNode(tree.pageSerial, index)) return DISP_E_MEMBERNOTFOUND;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

    // IEnumVARIANT: the children's ids, on the page shown at each call.
    HRESULT STDMETHODCALLTYPE Next(ULONG wanted, VARIANT* ids, ULONG* fetched) override {
        if (fetched != nullptr) *fetched = 0;
        if (ids == nullptr) return E_POINTER;
        AccessibleTree tree;
        if (!describe(tree)) return CO_E_OBJNOTCONNECTED;
        const ULONG given = childIds(tree, enumerated, wanted, ids);
        enumerated += given;
        if (fetched != nullptr) *fetched = given;
        return given == wanted ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG skipped) override {
        AccessibleTree tree;
        if (!describe(tree)) return CO_E_OBJNOTCONNECTED;
        const auto total = static_cast<ULONG>(tree.count + 1);
        enumerated = std::min(enumerated + skipped, total);
        return enumerated < total || skipped == 0 ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        enumerated = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** copy) override {
        if (copy == nullptr) return E_POINTER;
        *copy = nullptr;
        AccessibleTree tree;
        if (!describe(tree)) return CO_E_OBJNOTCONNECTED;
        *copy = new ChildIdCopy(tree, enumerated);
        return S_OK;
    }

private:
    static constexpr int Self = -1;
    static constexpr int Invalid = -2;
    static constexpr int Alert = -3;  // the page's alert child

    ~ClientObject() = default;

    // The page now; false once the window or the application is gone.
    static bool describe(AccessibleTree& tree) {
        return IsWindow(servedWindow) && platform::describeAccessibleTree(tree);
    }

    // Self for CHILDID_SELF, a node index for the ids of the page's nodes,
    // Alert for the one after them; Invalid for any other, one of a page
    // that is gone too.
    static int childIndex(const VARIANT& child, const AccessibleTree& tree) {
        if (child.vt != VT_I4) return Invalid;
        if (child.lVal == CHILDID_SELF) return Self;
        if (child.lVal == alertChildId(tree)) return Alert;
        const LONG index = child.lVal - firstChildId(tree);
        return index >= 0 && index < tree.count ? static_cast<int>(index) : Invalid;
    }

    // A text property: `make` gives the BSTR or null where the object has
    // no such property.
    static HRESULT textOf(const VARIANT& child, BSTR* text, BSTR (*make)(const AccessibleTree&, int)) {
        if (text == nullptr) return E_POINTER;
        *text = nullptr;
        AccessibleTree tree;
        if (!describe(tree)) return CO_E_OBJNOTCONNECTED;
        const int index = childIndex(child, tree);
        if (index == Invalid) return E_INVALIDARG;
        *text = make(tree, index);
        return *text != nullptr ? S_OK : DISP_E_MEMBERNOTFOUND;
    }

    // A number property (role, state) as VT_I4.
    static HRESULT numberOf(const VARIANT& child, VARIANT* number, LONG (*make)(const AccessibleTree&, int)) {
        if (number == nullptr) return E_POINTER;
        VariantInit(number);
        AccessibleTree tree;
        if (!describe(tree)) return CO_E_OBJNOTCONNECTED;
        const int index = childIndex(child, tree);
        if (index == Invalid) return E_INVALIDARG;
        setNumber(number, make(tree, index));
        return S_OK;
    }

    static HRESULT noText(const VARIANT& child, BSTR* text) {
        return textOf(child, text, [](const AccessibleTree&, int) -> BSTR { return nullptr; });
    }

    LONG references = 1;
    ULONG enumerated = 0;  // the enumeration's place: how many children it gave
};

}  // namespace

namespace msaa {

bool answerGetObject(HWND window, WPARAM wParam, LPARAM lParam, int scale, LRESULT& result) {
    // The object id comes as a 32-bit value, also in a 64-bit lParam.
    if (static_cast<LONG>(lParam) != OBJID_CLIENT || platform::accessibilityProvider() == nullptr) return false;
    const oleacc::Functions* library = oleacc::functions();  // none: answered as when no screen reader asks
    if (library == nullptr) return false;
    if (client == nullptr || servedWindow != window) {
        if (client != nullptr) client->Release();
        client = new ClientObject();
        servedWindow = window;
        servedScale = scale;
        platform::describeAccessibleTree(lastSent);
    }
    result = library->lresultFromObject(__uuidof(IAccessible), wParam, client);
    return SUCCEEDED(result);
}

void sendEvents() {
    if (client == nullptr || !IsWindow(servedWindow)) return;
    AccessibleTree now;
    platform::describeAccessibleTree(now);
    AccessibleEvent events[platform::MaxAccessibleEvents];
    const int count = platform::compareAccessibleTrees(lastSent, now, events);
    for (int i = 0; i < count; ++i) {
        if (events[i].kind == AccessibleEventKind::PageChanged) {
            NotifyWinEvent(EVENT_OBJECT_REORDER, servedWindow, OBJID_CLIENT, CHILDID_SELF);
            NotifyWinEvent(EVENT_SYSTEM_ALERT, servedWindow, OBJID_CLIENT, alertChildId(now));
            continue;
        }
        if (events[i].node < 0 && events[i].kind != AccessibleEventKind::FocusChanged) continue;
        for (const EventEntry& entry : Events)
            if (entry.kind == events[i].kind)
                NotifyWinEvent(entry.system, servedWindow, OBJID_CLIENT,
                               events[i].node >= 0 ? childIdOf(now, events[i].node) : CHILDID_SELF);
    }
    lastSent = now;
}

}  // namespace msaa
