/*
 * Serves the button pad and the hard keys. The constructor declares four read-only tables in one
 * folder and sets up the parallel port and its polling thread. LoadImages and
 * LoadPadState/LoadCurrentState read records into TImage, TPadButton and TPadState values and hand
 * them to the pad. On each tick, fCheckPadTimerCode reads the port and, outside the debounce
 * window, calls StickStateChanged. StickStateChanged maps fire, window and stick to key codes and
 * raises OnKeyUp/OnKeyDown. The tables are opened on demand and closed by scope guards, so no
 * table stays open between calls.
 */
#include "cockpit/TButtonLoader.h"

#include "cockpit/ButtonPadTables.h"
#include "cockpit/TButtonPanel.h"
#include "cockpit/TPadState.h"
#include "core/FieldSpec.h"
#include "core/ReRaise.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "core/TableClosing.h"
#include "devices/TlptCtrl.h"
#include "platform/app/TApplication.h"
#include "platform/data/TField.h"
#include "platform/gui/TBitmap.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/TScopeGuard.h"

namespace {

// Text fields read from the tables are cut to this many characters before they reach the pad.
constexpr size_t kMaxShortString = 255;

// An open table keeps its cursor; LoadCurrentState depends on this to read the record that
// LoadPadState found.
void OpenIfClosed(TTable& table) {
    if (!table.Active())
        table.Open();
}

} // namespace

// The table is owned by this component and freed with it; the database folder is set later by the
// constructor.
TTable* TButtonLoader::Declare(const char* name, const char* tableName, const char* fields) {
    TTable* table = TComponent::CreateOwned<TTable>(this);
    table->SetName(name);
    table->SetTableName(tableName);
    table->SetReadOnly(true);
    AddFieldsFromSpec(table->FieldDefs(), fields);
    return table;
}

TButtonLoader::TButtonLoader(TComponent* owner, TButtonPanel* pad, const std::string& databaseName)
    : TComponent(owner), pad_(pad) {
    using namespace ButtonPadTables;
    // Any failure while declaring the tables or setting up the port is rethrown as
    // EButtonLoaderError tagged "ButLoad. create".
    try {
        TableImages = Declare("TableImages", ImagesName, ImagesFields);
        TableButtons = Declare("TableButtons", ButtonsName, ButtonsFields);
        TableStates = Declare("TableStates", StatesName, StatesFields);
        // LoadPadState's FindKey searches this index with the pad ID and the state index, so the
        // index must be chosen before the first search.
        TableStates->SetIndexName(StatesIndexName);
        TableStateButtons = Declare("TableStateButtons", StateButtonsName, StateButtonsFields);
        for (TTable* t : {TableImages, TableButtons, TableStates, TableStateButtons})
            t->SetDatabaseName(databaseName);
        // Port setup comes after the tables, so a port failure is reported under "initLPTPorts"
        // inside the constructor's rethrow.
        initLPTPorts();
    } catch (...) {
        ReRaise<EButtonLoaderError>("ButLoad. create");
    }
}

TButtonLoader::~TButtonLoader() {
    // The thread's tick uses this object: it ends before anything goes.
    portThread_.reset();
}

void TButtonLoader::initLPTPorts() {
    try {
        lpt_ = TComponent::CreateOwned<TlptCtrl>(this);
        lpt_->SetName("ButtonLPT");
        lpt_->SetLptPort(TLpt::Lpt1);
        // While the port is disabled, the data byte is read back, its bit 128 is set and it is
        // written again; the port is then enabled only outside simulator mode.
        lpt_->SetportEnabled(false);
        lpt_->WriteData(static_cast<uint8_t>(lpt_->ReadData() | 128));
        lpt_->SetportEnabled(!Globals().SimulatorMode);
        lpt_->onStickStateChange = [this](TObject* sender) { StickChanged(sender); };
        // Applies the stored value, so a SetLoopsInEdgeTest made before this call still reaches
        // the port.
        lpt_->LoopsInEdgeTest = loopsInEdgeTest_;
        portThread_ = std::make_unique<TPortThread>();
        portThread_->SetPriority(tpHighest);
        portThread_->OnTick = [this] { fCheckPadTimerCode(); };
        portThread_->OnTerminate = [this](TObject* sender) { PortThreadTerminated(sender); };
        // The handler is copied here; SetThreadErrorHandler later replaces this copy if a thread
        // exists.
        portThread_->OnError = threadErrorHandler_;
    } catch (...) {
        ReRaise<EButtonLoaderError>("initLPTPorts");
    }
}

// The handler is kept for threads made later by initLPTPorts and is also given to the current
// thread, if there is one.
void TButtonLoader::SetThreadErrorHandler(TPortThread::TErrorHandler handler) {
    threadErrorHandler_ = std::move(handler);
    if (portThread_)
        portThread_->OnError = threadErrorHandler_;
}

// The value is stored even before the port exists, and initLPTPorts applies it then.
void TButtonLoader::SetLoopsInEdgeTest(int32_t value) {
    loopsInEdgeTest_ = value;
    if (lpt_ != nullptr)
        lpt_->LoopsInEdgeTest = value;
}

void TButtonLoader::StopPortThread() {
    if (!portThread_)
        return;
    // Resume lets a suspended thread run on and see the stop request, so that WaitFor can return
    // before the thread is freed.
    portThread_->Stop();
    portThread_->Resume();
    portThread_->WaitFor();
    portThread_.reset();
}

// ---------------------------------------------------------------- tables

void TButtonLoader::LoadImages() {
    TTable& t = *TableImages;
    OpenIfClosed(t);
    // The table is closed when the scope ends, also when a bitmap load throws.
    const auto closer = CloseOnExit(t);
    for (t.First(); !t.Eof(); t.Next()) {
        const int32_t id = t.FieldByName("ImageID").AsInteger();
        const std::string bytes = t.FieldByName("Image").AsString();
        if (bytes.empty())
            continue; // no picture: the pad keeps its default face
        auto bitmap = std::make_shared<TBitmap>();
        try {
            bitmap->LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        } catch (...) {
            // The error names the ImageID of the record whose bytes failed to load.
            ReRaise<EButtonLoaderError>("LoadImages: ImageID " + std::to_string(id));
        }
        pad_->StoreImage({id, bitmap});
    }
}

void TButtonLoader::LoadPadState(int32_t buttonPadID, int32_t stateIndex) {
    TTable& t = *TableStates;
    OpenIfClosed(t);
    const auto closer = CloseOnExit(t);
    // FindKey leaves the cursor on the matching record, which LoadCurrentState reads before the
    // closer runs.
    if (t.FindKey({TVariant(buttonPadID), TVariant(stateIndex)}))
        LoadCurrentState();
}

bool TButtonLoader::ButtonAssigned(int32_t buttonPadID, int32_t state, int32_t location) {
    TTable& t = *TableStateButtons;
    OpenIfClosed(t);
    // An empty table gives false without a search. The table is left open, and LoadCurrentState's
    // guard closes it. On a match, the found record stays current so that its Enabled and BtnIndex
    // fields can be read.
    if (t.IsEmpty())
        return false;
    return t.FindKey({TVariant(buttonPadID), TVariant(state), TVariant(location)});
}

void TButtonLoader::ReadButtonFace(int32_t buttonIndex, TPadButton& face) {
    TTable& t = *TableButtons;
    OpenIfClosed(t);
    // Clears any secondary index so that FindKey searches the primary key by button index.
    if (!t.IndexName().empty())
        t.SetIndexName("");
    // An unknown button index gives a face with neither glyph nor text; the other fields keep
    // their earlier values.
    if (!t.FindKey({TVariant(buttonIndex)})) {
        face.GlyphIndex = -1;
        face.HasGlyph = false;
        face.HasText = false;
        return;
    }
    face.HasGlyph = t.FieldByName("HasGlyph").AsBoolean();
    face.HasText = t.FieldByName("HasText").AsBoolean();
    face.FaceText = t.FieldByName("FaceText").AsString().substr(0, kMaxShortString);
    face.TextFont = t.FieldByName("TextFont").AsString().substr(0, kMaxShortString);
    // Only the low 8 bits are kept: a stored 300 becomes 44.
    face.FontSize = static_cast<uint8_t>(t.FieldByName("FontSize").AsInteger() & 0xFF);
    face.DownColor = t.FieldByName("DownColor").AsInteger();
    face.UpColor = t.FieldByName("UpColor").AsInteger();
    face.DisabledColor = t.FieldByName("DisabledColor").AsInteger();
    face.GlyphIndex = t.FieldByName("GlyphIndex").AsInteger();
}

void TButtonLoader::LoadCurrentState() {
    TTable& states = *TableStates;
    // ButtonAssigned and ReadButtonFace open these tables inside the loop; they are closed once,
    // after all locations are done.
    const auto closeButtons = CloseOnExit(*TableButtons);
    const auto closeStateButtons = CloseOnExit(*TableStateButtons);
    // Fields are read from TableStates' current record, so the cursor must already be on the
    // wanted state, as LoadPadState leaves it.
    TPadState state;
    state.ButtonPadID = states.FieldByName("ButtonPadID").AsInteger();
    state.Momentary = states.FieldByName("Momentary").AsBoolean();
    state.StateName = states.FieldByName("StateName").AsString().substr(0, kMaxShortString);
    state.StateIndex = states.FieldByName("StateIndex").AsInteger();
    // Every location gets a face, either from the tables or as a placeholder, so the stored state
    // never holds stale buttons.
    for (int location = 0; location < PadButtonCount; ++location) {
        TPadButton& face = state.Buttons[location];
        if (ButtonAssigned(state.ButtonPadID, state.StateIndex, location)) {
            face.Enabled = TableStateButtons->FieldByName("Enabled").AsBoolean();
            ReadButtonFace(TableStateButtons->FieldByName("BtnIndex").AsInteger(), face);
        } else {
            // An unassigned location is disabled and shows the caption "none assigned"; GlyphIndex
            // 1 is set, but HasGlyph is false.
            face.Enabled = false;
            face.GlyphIndex = 1;
            face.FaceText = "none assigned";
            face.HasGlyph = false;
            face.HasText = true;
        }
    }
    pad_->StoreState(state);
}

// ---------------------------------------------------------------- polling thread

void TButtonLoader::StickChanged(TObject*) {
    StickStateChanged();
}

void TButtonLoader::StickStateChanged() {
    try {
        // Port keys are delivered only in input mode 0; an unassigned GetInputSource counts as
        // mode 0.
        if (GetInputSource && GetInputSource() != 0)
            return;
        // Every change first sends a KeyFire key-up, even when the stick moved and fire was not
        // pressed.
        if (OnKeyUp) {
            WORD released = KeyFire;
            OnKeyUp(this, released, 0);
        }
        WORD key = 0;
        // With the stick at rest (0), fire wins over window. For example, fire and window held
        // together give 13. Positions 2, 4, 5 and 7 are the four directions.
        switch (lpt_->StickPosition()) {
        case 0:
            key = lpt_->firebutton() ? KeyFire : (lpt_->WindowButton() ? KeyWindow : 0);
            break;
        case 2:
            key = KeyUp;
            break;
        case 4:
            key = KeyLeft;
            break;
        case 5:
            key = KeyRight;
            break;
        case 7:
            key = KeyDown;
            break;
        default: // diagonals and impossible pairs
            break;
        }
        // Key 0, for example a diagonal or a centred stick with no button, sends no key-down.
        if (key != 0 && OnKeyDown)
            OnKeyDown(this, key, 0);
    } catch (...) {
        ReRaise<EButtonLoaderError>("StickStateChanged");
    }
}

void TButtonLoader::fCheckPadTimerCode() {
    // exchange returns the earlier flag, so a tick that arrives while a check is still running
    // returns at once; nothing runs once the application is terminating.
    if ((Application != nullptr && Application->Terminated()) || checkBusy_.exchange(true))
        return;
    const TScopeGuard notBusy([this] { checkBusy_ = false; });
    try {
        lpt_->checkport();
        // When nothing is pressed, no key is sent.
        if (lpt_->firebutton() || lpt_->WindowButton() || lpt_->StickPosition() != 0) {
            TGPSClock* clock = Globals().GPSClock;
            // After a delivered change, further presses inside DebounceMs (30 ms) are ignored, so
            // a held key repeats about every 30 ms. Without a GPS clock, every tick with a key
            // held delivers it.
            if (clock == nullptr || !clock->IsInWindow(debounce_)) {
                StickStateChanged();
                if (clock != nullptr)
                    debounce_ = clock->MakeTimeWindow(DebounceMs);
            }
        }
    } catch (...) {
        ReRaise<EButtonLoaderError>("fCheckPadTimerCode");
    }
}

void TButtonLoader::PortThreadTerminated(TObject*) {
    // Forwards with this loader as sender rather than the thread.
    if (OnPortThreadTerminate)
        OnPortThreadTerminate(this);
}
