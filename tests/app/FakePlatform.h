#pragma once

// Fakes of the desktop behind the viewer's windows: they record what the
// windows ask of them, and let a test raise the browser's events itself.

#include "EscapingError.h"
#include "GObjectRef.h"
#include "TestBooks.h"
#include "ViewerPlatform.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quire::testing {

class FakeApplication final : public Application {
public:
    // An error that escapes a handler is reported as the desktop's report would.
    FakeApplication()
    {
        SetEscapingErrorHandler([this] {
            try {
                throw;
            } catch (const std::exception& error) {
                ReportError(error.what());
            } catch (...) {
                ReportError("An unknown error occurred.");
            }
        });
    }
    ~FakeApplication() override { SetEscapingErrorHandler({}); }

    std::string BookFile() const override { return BookPath; }
    void Run() override { }
    void RunPendingEvents() override
    {
        ++PendingEventRuns;
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        // Stands for whatever the user does while pending messages are handled.
        if (WhileProcessingMessages) {
            auto action = std::move(WhileProcessingMessages);
            WhileProcessingMessages = nullptr;
            action();
        }
    }
    void Quit() override { QuitCalls++; }
    bool IsQuitting() const override { return QuitCalls > 0; }
    void SetTitle(const std::string& title) override { TitleText = title; }
    std::string Title() const override { return TitleText; }
    void SetIcon(GdkPixbuf* icon) override { Icon = GObjectRef<GdkPixbuf>::Retain(icon); }
    void ShowMessage(GtkWindow* parent, const std::string& title, const std::string& text) override
    {
        Messages.push_back({ parent, title, text });
    }
    void ReportError(const std::string& text) override { ErrorReports.push_back(text); }
    void SetOnActivate(ActivationHandler handler) override { OnActivate = std::move(handler); }
    void SetOnDeactivate(ActivationHandler handler) override { OnDeactivate = std::move(handler); }
    void SetOnMessage(MessageFilter filter) override { OnMessage = std::move(filter); }
    void SetOnEndSignal(ActivationHandler handler) override { OnEndSignal = std::move(handler); }

    std::string BookPath;
    std::string TitleText;
    GObjectRef<GdkPixbuf> Icon;
    int QuitCalls = 0;
    int PendingEventRuns = 0;
    struct ShownMessage {
        GtkWindow* Parent = nullptr;
        std::string Title;
        std::string Text;
    };
    std::vector<ShownMessage> Messages;
    std::vector<std::string> ErrorReports;
    ActivationHandler OnActivate;
    ActivationHandler OnDeactivate;
    MessageFilter OnMessage;
    ActivationHandler OnEndSignal;
    // Run once, at the next RunPendingEvents.
    std::function<void()> WhileProcessingMessages;
};

// Records each operation as a line: "Navigate <url>", "GoBack", "GoForward", "Stop", "Refresh", "Print",
// "FindText <text>", "FindNext", "FindPrevious", "FindEnd"; the zoom level is kept as it is set.
class FakeWeb final : public Web {
public:
    FakeWeb()
        : m_area(GObjectRef<GtkWidget>::Adopt(gtk_drawing_area_new()))
    {
        gtk_widget_show(m_area.Get());
    }
    ~FakeWeb() override { gtk_widget_destroy(m_area.Get()); }

    GtkWidget* Widget() override { return m_area.Get(); }
    void Navigate(const std::string& url) override
    {
        Calls.push_back("Navigate " + url);
        Location = url;
    }
    void GoBack() override { Calls.push_back("GoBack"); }
    void GoForward() override { Calls.push_back("GoForward"); }
    void Stop() override { Calls.push_back("Stop"); }
    void Refresh() override { Calls.push_back("Refresh"); }
    std::string CurrentUri() const override { return Location; }
    bool Busy() const override { return IsBusy; }
    void SetCursor(WebCursor cursor) override { CurrentCursor = cursor; }
    WebCursor Cursor() const override { return CurrentCursor; }
    bool HasTakenFocus() const override { return HasBeenActivated; }
    void Print(GtkWindow*) override { Calls.push_back("Print"); }
    void FindText(const std::string& text) override { Calls.push_back("FindText " + text); }
    void FindNext() override { Calls.push_back("FindNext"); }
    void FindPrevious() override { Calls.push_back("FindPrevious"); }
    void FindEnd() override { Calls.push_back("FindEnd"); }
    void SetZoomLevel(double level) override { Zoom = level; }
    double ZoomLevel() const override { return Zoom; }

    std::vector<std::string> Calls;
    std::string Location;
    bool IsBusy = false;
    bool HasBeenActivated = false;
    double Zoom = 1.0;
    WebCursor CurrentCursor = WebCursor::Default;

private:
    GObjectRef<GtkWidget> m_area;
};

// Records each write as "<key>=<value>"; the key FailingKey
// cannot be written, as a store the user may not write.
class FakeRestrictionStore final : public RestrictionStore {
public:
    void Write(const char* key, uint32_t value) override
    {
        if (FailingKey == key)
            throw RestrictionWriteError(key, "permission denied");
        Writes.push_back(std::string(key) + "=" + std::to_string(value));
        Values[key] = value;
    }
    std::optional<uint32_t> Read(const char* key) const override
    {
        auto found = Values.find(key);
        if (found == Values.end())
            return std::nullopt;
        return found->second;
    }

    std::vector<std::string> Writes;
    std::map<std::string, uint32_t> Values;
    std::string FailingKey;
};

class FakeShell final : public Shell {
public:
    void Open(const std::string& target) override { Opened.push_back(target); }
    std::vector<std::string> Opened;
};

class FakeScreen final : public Screen {
public:
    DesktopSize VirtualScreenSize() const override { return Size; }
    DesktopSize Size { 1024, 768 };
};

// A media player that keeps a position and a picture rectangle as the real
// one does, and records each command as a line: "Open <media name>", "Close",
// "Rewind", "Play", "Pause", "Stop", "SetPosition <ms>",
// "SetPictureRect <x>,<y>,<width>,<height>".
class FakeMediaPlayer final : public MediaPlayer {
public:
    void SetVideoArea(GtkContainer* area) override { Display = area; }
    void Open(std::unique_ptr<MediaStream> stream) override
    {
        Calls.push_back("Open " + stream->Name());
        if (!OpenError.empty())
            throw MediaPlayerError(OpenError, OpenMissing);
        Stream = std::move(stream);
        Opened = true;
        CurrentPosition = 0;
        Rect = { 0, 0, NaturalWidth, NaturalHeight };
    }
    bool IsOpen() const override { return Opened; }
    void Close() override
    {
        Calls.push_back("Close");
        Opened = false;
        Stream.reset();
    }
    void Rewind() override
    {
        Calls.push_back("Rewind");
        CurrentPosition = 0;
    }
    void Play() override
    {
        Calls.push_back("Play");
        if (PositionOnPlay >= 0)
            CurrentPosition = PositionOnPlay;
    }
    void Pause() override { Calls.push_back("Pause"); }
    void Stop() override { Calls.push_back("Stop"); }
    int32_t Position() const override { return CurrentPosition; }
    // Records the position asked for; keeps it within the media, as the back end does.
    void SetPosition(int32_t milliseconds) override
    {
        Calls.push_back("SetPosition " + std::to_string(milliseconds));
        CurrentPosition = std::clamp(milliseconds, 0, LengthMs);
    }
    int32_t Length() const override { return LengthMs; }
    void SetOnLengthChanged(std::function<void()> handler) override { OnLengthChanged = std::move(handler); }
    PictureRect GetPictureRect() const override { return Rect; }
    void SetPictureRect(const PictureRect& rect) override
    {
        Calls.push_back("SetPictureRect " + std::to_string(rect.X) + "," + std::to_string(rect.Y) + ","
            + std::to_string(rect.Width) + "," + std::to_string(rect.Height));
        Rect = rect == PictureRect {} ? PictureRect { 0, 0, NaturalWidth, NaturalHeight } : rect;
    }

    // The script: what the next file looks like, or why it cannot be opened.
    int NaturalWidth = 320;
    int NaturalHeight = 240;
    int32_t LengthMs = 60000;
    std::string OpenError;
    // What the machine lacks, given with OpenError.
    std::string OpenMissing;
    // Where playback has got to once Play returns; -1 leaves the position alone.
    int32_t PositionOnPlay = -1;

    std::vector<std::string> Calls;
    bool Opened = false;
    // The open media, for a test to read as the real player would; null while closed.
    std::unique_ptr<MediaStream> Stream;
    // Up to count bytes of the open media from position on.
    std::string ReadStream(uint64_t position, size_t count) const
    {
        std::string bytes(count, '\0');
        bytes.resize(Stream->ReadAt(position, { reinterpret_cast<uint8_t*>(bytes.data()), bytes.size() }));
        return bytes;
    }
    int32_t CurrentPosition = 0;
    PictureRect Rect;
    GtkContainer* Display = nullptr;
    // The panel's handler for a length learnt late; a test raises it.
    std::function<void()> OnLengthChanged;
};

// Keeps the value written; records each write.
class FakeWaveVolume final : public WaveVolume {
public:
    uint32_t Get() const override { return Value; }
    void Set(uint32_t value) override
    {
        Value = value;
        Writes.push_back(value);
    }
    void Save() override { Saves.push_back(Value); }

    uint32_t Value = 0x80004000u;
    std::vector<uint32_t> Writes;
    std::vector<uint32_t> Saves;
};

class FakePlatform final : public ViewerPlatform {
public:
    quire::Application& App() override { return Application; }
    Shell& DesktopOpen() override { return OpenAction; }
    const Screen& VirtualScreen() const override { return ScreenArea; }
    std::unique_ptr<Web> CreateWeb() override
    {
        auto web = std::make_unique<FakeWeb>();
        LastWeb = web.get();
        return web;
    }

    RestrictionStore& Restrictions() override { return Store; }
    std::unique_ptr<MediaPlayer> CreateMediaPlayer() override
    {
        auto player = std::make_unique<FakeMediaPlayer>();
        LastPlayer = player.get();
        return player;
    }
    WaveVolume& OutputVolume() override { return Volume; }
    std::string StateFolder() const override { return TestFolder() + "/state/quire"; }

    FakeApplication Application;
    FakeShell OpenAction;
    FakeScreen ScreenArea;
    FakeRestrictionStore Store;
    FakeWeb* LastWeb = nullptr;
    FakeWaveVolume Volume;
    FakeMediaPlayer* LastPlayer = nullptr;
};

}
