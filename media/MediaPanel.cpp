#include "MediaPanel.h"

#include "CodePage.h"
#include "RequestParsing.h"

#include <gdkmm/cursor.h>
#include <glib/gstdio.h>
#include <gtkmm/cssprovider.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace quire {

namespace {

// The temporary file name of each media kind, 1 to 9; kinds 3 to 8 are video.
constexpr std::array<const char*, 9> TempFileNames { "smedia.wav", "smedia.mp3", "smedia.avi", "smedia.mpe",
    "smedia.mpg", "smedia.mpeg", "smedia.asf", "smedia.wmv", "smedia.wma" };

bool IsVideoKind(int kind)
{
    return kind > 2 && kind < 9;
}

// "http://127.0.0.1:" and the five-digit port.
constexpr size_t ServerAddressLength = 22;

constexpr int32_t JumpMilliseconds = 5000;
constexpr unsigned PositionTimerInterval = 3000;
constexpr int VolumeBarWidth = 60;
constexpr int VolumeMax = 65535;
// The enlarged picture stays this far inside the black area, and loses this much of its height.
constexpr int PictureMargin = 10;
constexpr int BottomTrim = 5;
// Controls anchored to the right edge lie in one group from here on.
constexpr int RightControlsLeft = 453;
constexpr int ControlsPanelDesignWidth = 701;
constexpr int ControlsPanelHeight = 41;

constexpr const char* PanelCss = R"css(
.quire-media-panel { background-color: #ffffff; border: 1px solid; border-color: #808080 #ffffff #ffffff #808080; }
.quire-media-controls { background-color: #ffffff; }
.quire-video-area { background-color: #000000; border: 1px solid; border-color: #ffffff #404040 #404040 #ffffff; }
.quire-video-display { background-color: #000000; }
.quire-video-area-text { color: #ffffff; font-family: sans-serif; font-size: 16px; }
.quire-video-display-text { color: #ffffff; font-family: sans-serif; font-size: 13px; }
.quire-volume-label { color: #c0c0c0; font-family: monospace; font-size: 11px; font-weight: bold; }
.quire-position-bar { min-height: 0; padding: 0; }
.quire-position-bar trough { min-height: 4px; min-width: 0; }
.quire-position-bar slider { min-width: 12px; min-height: 12px; margin: -5px 0; }
)css";

void Style(Gtk::Widget& widget, const char* styleClass)
{
    static Glib::RefPtr<Gtk::CssProvider> provider = [] {
        auto css = Gtk::CssProvider::create();
        css->load_from_data(PanelCss);
        return css;
    }();
    auto context = widget.get_style_context();
    context->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    context->add_class(styleClass);
}

// Closes the descriptor however the write ends.
class OutputFile {
public:
    explicit OutputFile(const std::string& path)
        : m_path(path)
        , m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600))
    {
        if (m_fd < 0)
            Fail("create");
    }
    ~OutputFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(std::span<const uint8_t> bytes)
    {
        while (!bytes.empty()) {
            ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                Fail("write");
            bytes = bytes.subspan(static_cast<size_t>(written));
        }
    }
    void Close()
    {
        int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            Fail("write");
    }

private:
    [[noreturn]] void Fail(const char* action) const
    {
        throw std::runtime_error("Cannot " + std::string(action) + " the temporary media file " + m_path + ": "
            + std::strerror(errno));
    }

    std::string m_path;
    int m_fd;
};

}

PictureSize EnlargedPictureSize(int width, int height, int areaWidth, int areaHeight)
{
    if (height <= 0)
        return { width, height };
    const int heightLimit = areaHeight - PictureMargin;
    const int widthLimit = areaWidth - PictureMargin;
    const float ratio = static_cast<float>(width) / static_cast<float>(height);
    // A picture under 100 pixels high still grows, a pixel at a time.
    const int step = std::max(height / 100, 1);
    int grownWidth = width;
    int grownHeight = height;
    for (int i = 0; grownHeight < heightLimit || grownWidth < widthLimit; ++i) {
        grownHeight = height + step * i;
        grownWidth = static_cast<int>(std::trunc(static_cast<float>(grownHeight) * ratio));
        if (grownHeight > heightLimit || grownWidth > widthLimit)
            break;
    }
    return { grownWidth, grownHeight };
}

VolumeLevelBar::VolumeLevelBar()
{
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::POINTER_MOTION_MASK);
}

void VolumeLevelBar::SetMax(int max)
{
    m_max = std::max(max, m_min);
    SetPosition(m_position);
}

void VolumeLevelBar::SetPosition(int64_t position)
{
    int kept = static_cast<int>(std::clamp<int64_t>(position, m_min, m_max));
    if (kept == m_position)
        return;
    m_position = kept;
    queue_draw();
}

bool VolumeLevelBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr)
{
    const double width = get_allocated_width();
    const double height = get_allocated_height();
    cr->set_source_rgb(0.5, 0.5, 0.5);
    cr->rectangle(0, 0, width, height);
    cr->fill();
    cr->set_source_rgb(1, 1, 1);
    cr->rectangle(1, 1, width - 2, height - 2);
    cr->fill();
    const double filled = (width - 2) * (m_position - m_min) / std::max(m_max - m_min, 1);
    cr->set_source_rgb(0.0, 0.0, 0.5);
    cr->rectangle(1, 1, filled, height - 2);
    cr->fill();
    return true;
}

bool VolumeLevelBar::on_button_press_event(GdkEventButton* event)
{
    if (event->type == GDK_BUTTON_PRESS && OnPress)
        OnPress(event->x, event->button);
    return true;
}

bool VolumeLevelBar::on_motion_notify_event(GdkEventMotion* event)
{
    bool held = (event->state & (GDK_BUTTON1_MASK | GDK_BUTTON3_MASK)) != 0;
    if (OnMove)
        OnMove(event->x, held);
    return true;
}

void VolumeLevelBar::on_realize()
{
    Gtk::DrawingArea::on_realize();
    get_window()->set_cursor(Gdk::Cursor::create(get_display(), "pointer"));
}

MediaPanel::MediaPanel(Application& app, std::unique_ptr<MediaPlayer> player, WaveVolume& volume,
    PrivateTempFolder& folder, const MediaPanelPictures& pictures)
    : PlayButton(ControlsLayout, 4, 2, pictures.Play)
    , PauseButton(ControlsLayout, 43, 2, pictures.Pause)
    , StopButton(ControlsLayout, 82, 2, pictures.Stop)
    , MuteButton(ControlsLayout, 217, 7, pictures.SpeakerOn)
    , UnmuteButton(ControlsLayout, 217, 7, pictures.SpeakerOff)
    , HideButton(ControlsLayout, 280, 6, pictures.Hide)
    , SizeToggle(RightControls, 0, 10, pictures.SizeToggle)
    , JumpBackButton(RightControls, 538 - RightControlsLeft, 6, pictures.JumpBack)
    , JumpForwardButton(RightControls, 570 - RightControlsLeft, 6, pictures.JumpForward)
    , PositionBar(Gtk::ORIENTATION_HORIZONTAL)
    , PositionTimer(PositionTimerInterval, false)
    , m_app(app)
    , m_player(std::move(player))
    , m_volume(volume)
    , m_folder(folder)
{
    BuildLayout(pictures);
    ConnectHandlers();
}

MediaPanel::~MediaPanel()
{
    PositionTimer.SetEnabled(false);
    CloseDevice();
}

void MediaPanel::BuildLayout(const MediaPanelPictures&)
{
    Style(*this, "quire-media-panel");
    set_visible_window(true);
    set_can_focus(true);
    Layout.SetSize(MediaPanelWidth, MediaPanelHeight);
    add(Layout);

    Style(VideoArea, "quire-video-area");
    VideoArea.set_visible_window(true);
    VideoArea.add(VideoLayout);
    Layout.put(VideoArea, 11, 9);

    Style(VideoDisplay, "quire-video-display");
    VideoDisplay.set_visible_window(true);
    VideoDisplay.add(VideoDisplayContent);
    Style(VideoDisplayCaption, "quire-video-display-text");
    VideoDisplayCaption.set_line_wrap(true);
    VideoDisplayCaption.set_justify(Gtk::JUSTIFY_CENTER);
    VideoDisplayContent.add_overlay(VideoDisplayCaption);
    VideoDisplayContent.set_overlay_pass_through(VideoDisplayCaption, true);
    VideoLayout.put(VideoDisplay, 194, 122);
    SetVideoDisplaySize(320, 140);

    Style(PanelCaption, "quire-video-area-text");
    PanelCaption.set_line_wrap(true);
    PanelCaption.set_justify(Gtk::JUSTIFY_CENTER);
    VideoLayout.put(PanelCaption, 0, 0);

    Style(ControlsPanel, "quire-media-controls");
    ControlsPanel.set_visible_window(true);
    ControlsPanel.add(ControlsLayout);
    Layout.put(ControlsPanel, 5, 392);

    Style(VolumeLabel, "quire-volume-label");
    VolumeLabel.set_text("Volume");
    VolumeLabel.set_size_request(42, 14);
    VolumeLabel.set_xalign(0);
    ControlsLayout.put(VolumeLabel, 143, 23);
    VolumeBar.set_size_request(VolumeBarWidth, 11);
    VolumeBar.set_tooltip_text("Click to change sound volume");
    ControlsLayout.put(VolumeBar, 144, 11);
    MuteButton.SetHint("mute on/off");

    ControlsLayout.put(RightControls, RightControlsLeft, 0);
    RightControls.SetSize(ControlsPanelDesignWidth - RightControlsLeft, ControlsPanelHeight);
    SizeToggle.SetHint("full window video or default size");
    JumpBackButton.SetHint("Rewind 5 seconds");
    JumpForwardButton.SetHint("Forward 5 seconds");
    Style(PositionBar, "quire-position-bar");
    PositionBar.set_draw_value(false);
    PositionBar.set_range(0, 10);
    PositionBar.set_increments(1, 2);
    PositionBar.set_round_digits(0);
    PositionBar.set_value(0);
    PositionBar.set_size_request(101, 18);
    RightControls.put(PositionBar, 602 - RightControlsLeft, 12);

    ArrangeAnchoredControls(MediaPanelWidth, MediaPanelHeight);
    show_all();
    // Hidden at start; shown one by one as the state calls for them.
    for (Gtk::Widget* widget : { static_cast<Gtk::Widget*>(&VideoDisplay), static_cast<Gtk::Widget*>(&PanelCaption),
             static_cast<Gtk::Widget*>(&UnmuteButton), static_cast<Gtk::Widget*>(&HideButton),
             static_cast<Gtk::Widget*>(&SizeToggle) })
        widget->hide();
    SetPlayerControlsEnabled(false);
    set_no_show_all(true);
    m_player->SetDisplay(&VideoDisplayContent);
}

// Every signal of the panel's controls is connected here.
void MediaPanel::ConnectHandlers()
{
    PlayButton.OnClick = [this] { OnPlayClicked(); };
    PauseButton.OnClick = [this] { OnPauseClicked(); };
    StopButton.OnClick = [this] { OnStopClicked(); };
    JumpBackButton.OnClick = [this] { OnJumpBackClicked(); };
    JumpForwardButton.OnClick = [this] { OnJumpForwardClicked(); };
    for (ImageButton* button : { &PlayButton, &PauseButton, &StopButton, &JumpBackButton, &JumpForwardButton })
        ConnectPressedLook(*button);
    PositionTimer.OnTimer = [this] { OnPositionTimer(); };
    PositionBar.signal_value_changed().connect([this] { OnPositionBarChanged(); });
    VolumeBar.OnPress = [this](double x, unsigned) { OnVolumePressed(x); };
    VolumeBar.OnMove = [this](double x, bool held) { OnVolumeMoved(x, held); };
    MuteButton.OnMouseDown = [this](unsigned) { OnMutePressed(); };
    UnmuteButton.OnMouseDown = [this](unsigned) { OnUnmutePressed(); };
    SizeToggle.OnClick = [this] { OnSizeToggleClicked(); };
    HideButton.OnClick = [this] { HidePanel(); };
}

// A press moves the picture a pixel down and a release a pixel up, each from
// where it is; the right button moves nothing.
void MediaPanel::ConnectPressedLook(ImageButton& button)
{
    button.OnMouseDown = [&button](unsigned mouseButton) {
        if (mouseButton != 3)
            button.SetTop(button.Top() + 1);
    };
    button.OnMouseUp = [&button](unsigned mouseButton) {
        if (mouseButton != 3)
            button.SetTop(button.Top() - 1);
    };
}

void MediaPanel::on_size_allocate(Gtk::Allocation& allocation)
{
    ArrangeAnchoredControls(allocation.get_width(), allocation.get_height());
    Gtk::EventBox::on_size_allocate(allocation);
}

// The black area follows all four edges, the controls row the left, right
// and bottom ones, and the group on its right the right edge.
void MediaPanel::ArrangeAnchoredControls(int width, int height)
{
    if (width == m_arrangedWidth && height == m_arrangedHeight)
        return;
    m_arrangedWidth = width;
    m_arrangedHeight = height;
    const int grownWidth = width - MediaPanelWidth;
    const int grownHeight = height - MediaPanelHeight;
    Layout.SetSize(std::max(width, 1), std::max(height, 1));
    VideoLayout.SetSize(std::max(VideoAreaDesignWidth + grownWidth, 1), std::max(VideoAreaDesignHeight + grownHeight, 1));
    PanelCaption.set_size_request(VideoLayout.Width(), VideoLayout.Height());
    Layout.move(ControlsPanel, 5, 392 + grownHeight);
    ControlsLayout.SetSize(std::max(ControlsPanelDesignWidth + grownWidth, 1), ControlsPanelHeight);
    ControlsLayout.move(RightControls, RightControlsLeft + grownWidth, 0);
}

void MediaPanel::Reset()
{
    LastTrackPosition = 0;
    PositionBar.set_value(0);
}

void MediaPanel::ProcessMessages()
{
    m_app.ProcessMessages();
}

void MediaPanel::OpenEntry(const Book& book, std::span<uint8_t> workBuffer, const std::string& link, int kind)
{
    if (kind < 1 || kind > static_cast<int>(TempFileNames.size()))
        return;
    VolumeBar.SetMax(VolumeMax);
    VolumeBar.SetPosition(m_volume.Get() & 0xFFFFu);
    std::string path = link.size() > ServerAddressLength ? link.substr(ServerAddressLength) : std::string();
    path = LowerCaseSingleByte(UnescapePath(path));
    PositionBar.set_value(0);

    SetVideoDisplaySize(VideoAreaWidth() / 2, VideoAreaHeight() / 3);
    CentreVideoDisplay();
    VideoDisplay.show();
    VideoDisplayCaption.set_text(MediaLoadingText);
    ProcessMessages();
    // Hidden meanwhile (a navigation, a toolbar button): the load is over.
    if (!get_visible())
        return;

    int index = FindEntry(book, path);
    if (index < 0) {
        ShowNotFound();
        return;
    }
    WriteTempFile(book, static_cast<size_t>(index), workBuffer, kind);
    ProcessMessages();
    if (!get_visible()) {
        DeleteTempFile();
        return;
    }
    VideoDisplay.hide();
    PlayTempFile(kind);
}

// The entry goes to its file a piece at a time through the work buffer, so
// even a very large one never lies in memory whole.
void MediaPanel::WriteTempFile(const Book& book, size_t index, std::span<uint8_t> workBuffer, int kind)
{
    TempPath = m_folder.Path() + TempFileNames[static_cast<size_t>(kind - 1)];
    EntryReader reader(book, index);
    OutputFile file(TempPath);
    while (reader.Remaining() > 0) {
        size_t count = reader.ReadNext(workBuffer);
        if (count == 0)
            throw std::runtime_error("The book ends inside the media entry " + book.Files.EntryPaths[index]);
        file.Write(workBuffer.first(count));
    }
    file.Close();
}

void MediaPanel::PlayTempFile(int kind)
{
    try {
        m_player->SetDisplay(&VideoDisplayContent);
        m_player->Open(TempPath);
        m_player->Rewind();
        // A picture taller than the black area is shown at a size that fits.
        DisplayRect natural = m_player->GetDisplayRect();
        const int areaHeight = VideoAreaHeight();
        if (natural.Bottom - natural.Top > areaHeight)
            m_player->SetDisplayRect({ 0, 4, 4 * (areaHeight / 3) - 4, areaHeight - 4 });
        FitVideoDisplayToPicture();
        VideoDisplay.show();
        FullWindowVideo = false;
        ProcessMessages();
        if (m_player->DeviceID() == 0) {
            hide();
            return;
        }
        m_player->Play();
        if (IsVideoKind(kind)) {
            SizeToggle.show();
        } else {
            VideoDisplay.hide();
            SizeToggle.hide();
        }
        HideButton.show();
        VideoDisplayCaption.set_text("");
        // The bar still has the previous maximum here and keeps the position within it.
        PositionBar.set_value(m_player->Position());
        SetPlayerControlsEnabled(true);
        PositionBar.set_range(0, std::max(m_player->Length(), 0));
        PositionTimer.SetEnabled(true);
    } catch (const std::exception&) {
        ShowFailure();
    } catch (const Glib::Error&) {
        ShowFailure();
    }
}

void MediaPanel::ShowNotFound()
{
    HideButton.show();
    SetVideoDisplaySize(VideoAreaWidth() / 2, VideoAreaHeight() / 3);
    CentreVideoDisplay();
    VideoDisplay.show();
    VideoDisplayCaption.set_text(MediaNotFoundText);
    SetPlayerControlsEnabled(false);
}

// The failure text is shown over the black area, where it can be read.
void MediaPanel::ShowFailure()
{
    PanelCaption.set_text(MediaFailedText);
    PanelCaption.show();
}

void MediaPanel::SetPlayerControlsEnabled(bool enabled)
{
    PlayButton.SetEnabled(enabled);
    PauseButton.SetEnabled(enabled);
    StopButton.SetEnabled(enabled);
    PositionBar.set_sensitive(enabled);
}

void MediaPanel::FitVideoDisplayToPicture()
{
    DisplayRect first = m_player->GetDisplayRect();
    int width = first.Right - first.Left;
    DisplayRect second = m_player->GetDisplayRect();
    SetVideoDisplaySize(width, second.Bottom - second.Top);
    CentreVideoDisplay();
    VideoDisplay.queue_draw();
}

void MediaPanel::SetVideoDisplaySize(int width, int height)
{
    m_displayWidth = width;
    m_displayHeight = height;
    VideoDisplay.SetSize(std::max(width, 0), std::max(height, 0));
}

void MediaPanel::CentreVideoDisplay()
{
    m_displayLeft = (VideoAreaWidth() - m_displayWidth) / 2;
    m_displayTop = (VideoAreaHeight() - m_displayHeight) / 2;
    VideoLayout.move(VideoDisplay, m_displayLeft, m_displayTop);
}

void MediaPanel::CloseDevice()
{
    if (m_player->DeviceID() == 0)
        return;
    m_player->Stop();
    m_player->Eject();
    m_player->Close();
}

void MediaPanel::HidePanel()
{
    PositionTimer.SetEnabled(false);
    CloseDevice();
    PlayButton.SetEnabled(false);
    PauseButton.SetEnabled(false);
    StopButton.SetEnabled(false);
    PositionBar.set_value(0);
    PositionBar.set_sensitive(false);
    if (TempPath.find("smedia") != std::string::npos)
        DeleteTempFile();
    ProcessMessages();
    VideoDisplayCaption.set_text("");
    HideButton.hide();
    SizeToggle.hide();
    VideoDisplay.hide();
    // Shown over the black area, a failure text must not greet the next file.
    PanelCaption.set_text("");
    PanelCaption.hide();
    DeleteTempFile();
    hide();
}

void MediaPanel::DeleteTempFile()
{
    if (!TempPath.empty())
        ::unlink(TempPath.c_str());
}

void MediaPanel::OnPlayClicked()
{
    if (m_player->DeviceID() != 0)
        m_player->Play();
}

void MediaPanel::OnPauseClicked()
{
    if (m_player->DeviceID() != 0)
        m_player->Pause();
}

// Cleared first, the last position keeps the bar's move to 0 from seeking.
void MediaPanel::OnStopClicked()
{
    if (m_player->DeviceID() == 0 || m_player->Position() == 0)
        return;
    LastTrackPosition = 0;
    PositionBar.set_value(0);
    if (m_player->DeviceID() == 0)
        return;
    m_player->Stop();
    m_player->Rewind();
}

void MediaPanel::OnJumpBackClicked()
{
    if (m_player->DeviceID() == 0)
        return;
    int64_t target = int64_t { m_player->Position() } - JumpMilliseconds;
    m_player->SetPosition(static_cast<int32_t>(std::max<int64_t>(target, INT32_MIN)));
    PositionBar.set_value(m_player->Position());
    if (m_player->DeviceID() != 0)
        m_player->Play();
}

void MediaPanel::OnJumpForwardClicked()
{
    if (m_player->DeviceID() == 0)
        return;
    int64_t target = int64_t { m_player->Position() } + JumpMilliseconds;
    m_player->SetPosition(static_cast<int32_t>(std::min<int64_t>(target, INT32_MAX)));
    PositionBar.set_value(m_player->Position());
    if (m_player->DeviceID() != 0)
        m_player->Play();
}

void MediaPanel::OnPositionTimer()
{
    if (m_player->DeviceID() != 0)
        PositionBar.set_value(m_player->Position());
}

// The timer moves the bar to where playback already is, which neither
// comparison takes for a seek; a move back always seeks, a move forward
// only when it passes the playback position.
void MediaPanel::OnPositionBarChanged()
{
    if (m_player->DeviceID() != 0) {
        bool open = true;
        if (PositionBarValue() < LastTrackPosition)
            open = SeekAndPlay(PositionBarValue());
        if (open && m_player->Position() < PositionBarValue())
            SeekAndPlay(PositionBarValue());
    }
    if (get_visible())
        grab_focus();
    LastTrackPosition = PositionBarValue();
}

// Messages are processed on both sides of the seek; a hide or a navigation
// handled there may close the device, which ends the sequence.
bool MediaPanel::SeekAndPlay(int32_t position)
{
    HideButton.SetEnabled(false);
    ProcessMessages();
    if (m_player->DeviceID() == 0) {
        HideButton.SetEnabled(true);
        return false;
    }
    m_player->SetPosition(position);
    m_player->Play();
    HideButton.SetEnabled(true);
    ProcessMessages();
    return m_player->DeviceID() != 0;
}

void MediaPanel::SetVolumeFromPointer(double x)
{
    int width = VolumeBar.get_allocated_width() > 1 ? VolumeBar.get_allocated_width() : VolumeBarWidth;
    uint32_t level = static_cast<uint32_t>(VolumeMax / width) * static_cast<uint32_t>(std::max(0.0, std::trunc(x)));
    level = std::min<uint32_t>(level, VolumeMax);
    m_volume.Set(level | (level << 16));
    VolumeBar.SetPosition(level);
    MuteButton.show();
    UnmuteButton.hide();
}

void MediaPanel::OnVolumePressed(double x)
{
    SetVolumeFromPointer(x);
}

void MediaPanel::OnVolumeMoved(double x, bool held)
{
    if (!held)
        return;
    int width = VolumeBar.get_allocated_width() > 1 ? VolumeBar.get_allocated_width() : VolumeBarWidth;
    if (x > width)
        x = width;
    if (x < 1)
        x = 0;
    SetVolumeFromPointer(x);
}

void MediaPanel::OnMutePressed()
{
    SavedVolume = m_volume.Get();
    m_volume.Set(0);
    VolumeBar.SetPosition(0);
    UnmuteButton.show();
    MuteButton.hide();
}

void MediaPanel::OnUnmutePressed()
{
    m_volume.Set(SavedVolume);
    VolumeBar.SetPosition(SavedVolume & 0xFFFFu);
    MuteButton.show();
    UnmuteButton.hide();
}

void MediaPanel::OnSizeToggleClicked()
{
    if (m_player->DeviceID() == 0)
        return;
    if (!FullWindowVideo) {
        Enlarge();
        FullWindowVideo = true;
    } else {
        m_player->SetDisplayRect({ 0, 0, 0, 0 });
        FitVideoDisplayToPicture();
        FullWindowVideo = false;
    }
    m_player->Play();
}

void MediaPanel::Enlarge()
{
    // A picture without height has no proportions to keep: it stays as it is.
    if (m_displayHeight <= 0)
        return;
    PictureSize size = EnlargedPictureSize(m_displayWidth, m_displayHeight, VideoAreaWidth(), VideoAreaHeight());
    m_player->SetDisplayRect({ 0, 0, size.Width, size.Height - BottomTrim });
    FitVideoDisplayToPicture();
}

}
