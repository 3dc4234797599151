// The panel's widgets: built, styled, connected and kept anchored to its edges.

#include "MediaPanel.h"

#include "ArrangingContainer.h"
#include "SizedContainer.h"

#include <algorithm>

namespace quire {

namespace {

constexpr unsigned PositionTimerInterval = 3000;
constexpr int VolumeBarDesignWidth = 60;
// Controls anchored to the right edge lie in one group from here on.
constexpr int RightControlsLeft = 453;
// The row starts 5 pixels from the panel's left edge, so at design size it ends 9 pixels short of
// the right one (715 - 5 - 701).
constexpr int ControlsPanelDesignWidth = 701;
constexpr int ControlsPanelHeight = 41;

// Lengths here work together: the slider's -5px vertical margins make its 12-pixel height count as
// 2, so it hangs over the 4-pixel trough instead of stretching it.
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

// The sheet is parsed once, at the first call, and shared from then on. A provider added to a
// widget's own style context does not reach its children, so every widget with a class from the
// sheet has to pass through here itself.
void Style(GtkWidget* widget, const char* styleClass)
{
    static GtkCssProvider* provider = [] {
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, PanelCss, -1, nullptr);
        return css;
    }();
    GtkStyleContext* context = gtk_widget_get_style_context(widget);
    gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(context, styleClass);
}

// An event box paints its CSS background only with a visible window of its own; without one the
// black and white areas would not show.
GtkWidget* NewEventBox(const char* styleClass)
{
    GtkWidget* box = gtk_event_box_new();
    Style(box, styleClass);
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), TRUE);
    return box;
}

GtkWidget* NewLabel(const char* styleClass)
{
    GtkWidget* label = gtk_label_new("");
    Style(label, styleClass);
    return label;
}

GtkFixed* AsFixed(GtkWidget* widget)
{
    return GTK_FIXED(widget);
}

}

// Members are built in the order the class declares them, not the order written here: the two
// fixed containers must come before the image buttons that are placed in them. Buttons in the
// right-hand group take their place relative to the group, so the one at 538 in the row is put at
// 538 - 453 = 85.
MediaPanel::MediaPanel(
    Application& app, std::unique_ptr<MediaPlayer> player, WaveVolume& volume, const MediaPanelPictures& pictures)
    : m_app(app)
    , m_player(std::move(player))
    , m_volume(volume)
    , m_panel(GObjectRef<GtkWidget>::Retain(NewArrangingContainer(GTK_TYPE_EVENT_BOX,
          [this](int width, int height) { ArrangeAnchoredControls(width, height); })))
    , m_layout(NewSizedContainer(GTK_TYPE_FIXED))
    , m_panelCaption(NewLabel("quire-video-area-text"))
    , m_videoArea(NewEventBox("quire-video-area"))
    , m_videoLayout(NewSizedContainer(GTK_TYPE_FIXED))
    , m_videoDisplay(NewSizedContainer(GTK_TYPE_EVENT_BOX))
    , m_videoDisplayContent(gtk_overlay_new())
    , m_videoDisplayCaption(NewLabel("quire-video-display-text"))
    , m_controlsPanel(NewEventBox("quire-media-controls"))
    , m_controlsLayout(NewSizedContainer(GTK_TYPE_FIXED))
    , m_rightControls(NewSizedContainer(GTK_TYPE_FIXED))
    , m_playButton(AsFixed(m_controlsLayout), 4, 2, pictures.Play)
    , m_pauseButton(AsFixed(m_controlsLayout), 43, 2, pictures.Pause)
    , m_stopButton(AsFixed(m_controlsLayout), 82, 2, pictures.Stop)
    , m_volumeLabel(NewLabel("quire-volume-label"))
    , m_muteButton(AsFixed(m_controlsLayout), 217, 7, pictures.SpeakerOn)
    , m_unmuteButton(AsFixed(m_controlsLayout), 217, 7, pictures.SpeakerOff)
    , m_hideButton(AsFixed(m_controlsLayout), 280, 6, pictures.Hide)
    , m_sizeToggle(AsFixed(m_rightControls), 0, 10, pictures.SizeToggle)
    , m_jumpBackButton(AsFixed(m_rightControls), 538 - RightControlsLeft, 6, pictures.JumpBack)
    , m_jumpForwardButton(AsFixed(m_rightControls), 570 - RightControlsLeft, 6, pictures.JumpForward)
    , m_positionBar(gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 10, 1))
    , m_positionTimer(PositionTimerInterval, false)
{
    BuildLayout();
    ConnectSignals();
}

// The order matters. The timer stops first so no tick reaches a player being closed, and the
// player closes while the widgets it draws in still exist. Then the signals and the arrange
// handler, which hold a pointer to this panel, are dropped before the widgets are destroyed, so
// that nothing calls back into a half-destroyed panel.
MediaPanel::~MediaPanel()
{
    m_positionTimer.SetEnabled(false);
    CloseDevice();
    m_connections.clear();
    ForgetArrangeHandler(m_panel.Get());
    gtk_widget_destroy(m_panel.Get());
}

// Nests the widgets and gives them their design places: the panel holds m_layout, which holds the
// black area at (11, 9) and the controls row at (5, 392). The black area ends at 9 + 380 = 389, 3
// pixels above the row. The player gets its drawing container last, when the tree is complete.
void MediaPanel::BuildLayout()
{
    GtkWidget* panel = m_panel.Get();
    Style(panel, "quire-media-panel");
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(panel), TRUE);
    gtk_widget_set_can_focus(panel, TRUE);
    SetSizedContainerSize(m_layout, MediaPanelWidth, MediaPanelHeight);
    gtk_container_add(GTK_CONTAINER(panel), m_layout);

    gtk_container_add(GTK_CONTAINER(m_videoArea), m_videoLayout);
    gtk_fixed_put(GTK_FIXED(m_layout), m_videoArea, 11, 9);

    Style(m_videoDisplay, "quire-video-display");
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(m_videoDisplay), TRUE);
    gtk_container_add(GTK_CONTAINER(m_videoDisplay), m_videoDisplayContent);
    gtk_label_set_line_wrap(GTK_LABEL(m_videoDisplayCaption), TRUE);
    gtk_label_set_justify(GTK_LABEL(m_videoDisplayCaption), GTK_JUSTIFY_CENTER);
    gtk_overlay_add_overlay(GTK_OVERLAY(m_videoDisplayContent), m_videoDisplayCaption);
    // The caption covers part of the player's picture; pass-through lets pointer events reach what
    // lies beneath it.
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(m_videoDisplayContent), m_videoDisplayCaption, TRUE);
    gtk_fixed_put(GTK_FIXED(m_videoLayout), m_videoDisplay, 194, 122);
    SetVideoDisplaySize(320, 140);

    gtk_label_set_line_wrap(GTK_LABEL(m_panelCaption), TRUE);
    gtk_label_set_justify(GTK_LABEL(m_panelCaption), GTK_JUSTIFY_CENTER);
    // Needs no offset: ArrangeAnchoredControls makes the label as large as the black area, and a
    // label centres its text in its space.
    gtk_fixed_put(GTK_FIXED(m_videoLayout), m_panelCaption, 0, 0);

    gtk_container_add(GTK_CONTAINER(m_controlsPanel), m_controlsLayout);
    gtk_fixed_put(GTK_FIXED(m_layout), m_controlsPanel, 5, 392);

    gtk_label_set_text(GTK_LABEL(m_volumeLabel), "Volume");
    gtk_widget_set_size_request(m_volumeLabel, 42, 14);
    gtk_label_set_xalign(GTK_LABEL(m_volumeLabel), 0);
    gtk_fixed_put(GTK_FIXED(m_controlsLayout), m_volumeLabel, 143, 23);
    gtk_widget_set_size_request(m_volumeBar.Widget(), VolumeBarDesignWidth, 11);
    gtk_widget_set_tooltip_text(m_volumeBar.Widget(), "Click to change sound volume");
    gtk_fixed_put(GTK_FIXED(m_controlsLayout), m_volumeBar.Widget(), 144, 11);
    m_muteButton.SetHint("mute on/off");

    gtk_fixed_put(GTK_FIXED(m_controlsLayout), m_rightControls, RightControlsLeft, 0);
    SetSizedContainerSize(m_rightControls, ControlsPanelDesignWidth - RightControlsLeft, ControlsPanelHeight);
    m_sizeToggle.SetHint("full window video or default size");
    m_jumpBackButton.SetHint("Rewind 5 seconds");
    m_jumpForwardButton.SetHint("Forward 5 seconds");
    Style(m_positionBar, "quire-position-bar");
    GtkScale* bar = GTK_SCALE(m_positionBar);
    gtk_scale_set_draw_value(bar, FALSE);
    gtk_range_set_increments(GTK_RANGE(bar), 1, 2);
    gtk_range_set_round_digits(GTK_RANGE(bar), 0);
    gtk_range_set_value(GTK_RANGE(bar), 0);
    gtk_widget_set_size_request(m_positionBar, 101, 18);
    gtk_fixed_put(GTK_FIXED(m_rightControls), m_positionBar, 602 - RightControlsLeft, 12);

    // The containers without a size so far get their first one here. The remembered size starts at
    // 0 by 0, so this call is not skipped as a repeat.
    ArrangeAnchoredControls(MediaPanelWidth, MediaPanelHeight);
    gtk_widget_show_all(panel);
    // Hidden at start; shown one by one as the state calls for them.
    for (GtkWidget* widget : { m_videoDisplay, m_panelCaption, m_unmuteButton.Widget(), m_hideButton.Widget(),
             m_sizeToggle.Widget() })
        gtk_widget_hide(widget);
    SetPlayerControlsEnabled(false);
    // Must follow gtk_widget_show_all above, which does nothing on a widget with this flag set.
    // From here on a show-all on the owner's window passes the panel by and cannot bring up the
    // widgets just hidden.
    gtk_widget_set_no_show_all(panel, TRUE);
    gtk_widget_hide(panel);
    m_player->SetVideoArea(GTK_CONTAINER(m_videoDisplayContent));
}

// Every signal of the panel and its controls is connected here.
void MediaPanel::ConnectSignals()
{
    m_playButton.OnClick = [this] { OnPlayClicked(); };
    m_pauseButton.OnClick = [this] { OnPauseClicked(); };
    m_stopButton.OnClick = [this] { OnStopClicked(); };
    m_jumpBackButton.OnClick = [this] { OnJumpBackClicked(); };
    m_jumpForwardButton.OnClick = [this] { OnJumpForwardClicked(); };
    // Only these five get the pressed look, as it takes over OnMouseDown and OnMouseUp. Mute and
    // unmute act on OnMouseDown themselves, so adding them to this list would make one handler
    // replace the other.
    for (ImageButton* button : { &m_playButton, &m_pauseButton, &m_stopButton, &m_jumpBackButton, &m_jumpForwardButton })
        ConnectPressedLook(*button);
    m_positionTimer.OnTimer = [this] { OnPositionTimer(); };
    m_volumeBar.OnPress = [this](double x, unsigned) { OnVolumePressed(x); };
    m_volumeBar.OnMove = [this](double x, bool held) { OnVolumeMoved(x, held); };
    m_volumeBar.OnRelease = [this] { OnVolumeReleased(); };
    m_muteButton.OnMouseDown = [this](unsigned) { OnMutePressed(); };
    m_unmuteButton.OnMouseDown = [this](unsigned) { OnUnmutePressed(); };
    m_sizeToggle.OnClick = [this] { OnSizeToggleClicked(); };
    m_hideButton.OnClick = [this] { HidePanel(); };
    m_player->SetOnLengthChanged([this] { OnLengthChanged(); });
    // The signal also fires when code moves the bar, not just the user; m_barFollowsPlayer marks
    // the moves made to follow the player. The connection is kept so that the destructor can end
    // it before the bar goes.
    m_connections.emplace_back(m_positionBar,
        ConnectSignal<&MediaPanel::OnPositionBarValueChanged>(m_positionBar, "value-changed", this));
}

// A press moves the picture a pixel down and a release a pixel up, each from
// where it is; the right button moves nothing.
void MediaPanel::ConnectPressedLook(ImageButton& button)
{
    // The handlers refer to the very button that stores them, so the reference lasts as long as
    // they do. Play, placed at top 2, goes to 3 on a press and back to 2 on the release.
    button.OnMouseDown = [&button](unsigned mouseButton) {
        if (mouseButton != 3)
            button.SetTop(button.Top() + 1);
    };
    button.OnMouseUp = [&button](unsigned mouseButton) {
        if (mouseButton != 3)
            button.SetTop(button.Top() - 1);
    };
}

void MediaPanel::OnPositionBarValueChanged(GtkRange*)
{
    OnPositionBarChanged();
}

// The black area follows all four edges, the controls row the left, right
// and bottom ones, and the group on its right the right edge.
void MediaPanel::ArrangeAnchoredControls(int width, int height)
{
    // Resizing and moving children makes GTK queue another layout pass, which could lead back
    // here; stopping at an unchanged size keeps one pass from setting off the next without end.
    if (width == m_arrangedWidth && height == m_arrangedHeight)
        return;
    m_arrangedWidth = width;
    m_arrangedHeight = height;
    // Growth is measured from the design size, not the last size, so rounding or repeated calls
    // cannot add up. A panel of 815 by 537 has grown by 100 each way: the black area becomes 793
    // by 480, the row moves down to 492 and is 801 wide, and the right-hand group moves to 553. A
    // smaller panel gives negative growth.
    const int grownWidth = width - MediaPanelWidth;
    const int grownHeight = height - MediaPanelHeight;
    SetSizedContainerSize(m_layout, std::max(width, 1), std::max(height, 1));
    // Sizes are held to at least 1 because the growth can exceed the design size: at a panel width
    // of 20 the sum is 693 - 695 = -2.
    SetSizedContainerSize(m_videoLayout, std::max(VideoAreaDesignWidth + grownWidth, 1),
        std::max(VideoAreaDesignHeight + grownHeight, 1));
    // Reads the black area's size back from m_videoLayout, so it has to come after the resize
    // above.
    gtk_widget_set_size_request(m_panelCaption, VideoAreaWidth(), VideoAreaHeight());
    gtk_fixed_move(GTK_FIXED(m_layout), m_controlsPanel, 5, 392 + grownHeight);
    SetSizedContainerSize(m_controlsLayout, std::max(ControlsPanelDesignWidth + grownWidth, 1), ControlsPanelHeight);
    gtk_fixed_move(GTK_FIXED(m_controlsLayout), m_rightControls, RightControlsLeft + grownWidth, 0);
}

int MediaPanel::VideoAreaWidth() const
{
    return SizedContainerWidth(m_videoLayout);
}

int MediaPanel::VideoAreaHeight() const
{
    return SizedContainerHeight(m_videoLayout);
}

int MediaPanel::PositionBarValue() const
{
    // The range rounds the user's moves to 0 digits and SetPositionBarValue passes whole numbers,
    // so the cast loses nothing from either.
    return static_cast<int>(gtk_range_get_value(GTK_RANGE(m_positionBar)));
}

int MediaPanel::PositionBarMax() const
{
    // The scale is created with an upper end of 10, which is the answer until another range is
    // set.
    return static_cast<int>(gtk_adjustment_get_upper(gtk_range_get_adjustment(GTK_RANGE(m_positionBar))));
}

// GTK clamps the value to the bar's range. If that changes the bar, value-changed is emitted
// before this returns, so OnPositionBarChanged has already run by then.
void MediaPanel::SetPositionBarValue(int32_t value)
{
    gtk_range_set_value(GTK_RANGE(m_positionBar), value);
}

void MediaPanel::Reset()
{
    // Cleared directly, since a bar already at 0 emits no signal when set to 0 again, and cleared
    // first, so that a handler the next line does trigger finds it at 0.
    m_lastTrackPosition = 0;
    SetPositionBarValue(0);
}


}
