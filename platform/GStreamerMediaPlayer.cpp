#include "GStreamerMediaPlayer.h"

#include "GlibOwners.h"

#include "EscapingError.h"
#include "SignalConnection.h"

#include <gst/app/gstappsrc.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>

namespace quire {

namespace {

// How long a seek or a pause may take to show its picture before the command
// returns anyway; playback then carries on by itself.
constexpr GstClockTime SettleTimeout = 5 * GST_SECOND;
// How near its end a position counts as the end of the media, in milliseconds.
constexpr int32_t EndTolerance = 250;
// playbin's "flags": subtitles are never shown.
constexpr guint PlayFlagText = 1u << 2;
// What playbin opens for a stream: an appsrc, set up in its source-setup signal.
constexpr const char* StreamUri = "appsrc://";
// The piece read when the source leaves the size to the reader.
constexpr size_t AnySizePiece = 64 * 1024;

using OwnedBuffer = std::unique_ptr<GstBuffer, decltype(&gst_buffer_unref)>;

int32_t ToMilliseconds(gint64 nanoseconds)
{
    return static_cast<int32_t>(std::clamp<gint64>(nanoseconds / GST_MSECOND, 0, INT32_MAX));
}

bool IsSilentSink(GstElement* element)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory)
        return false;
    std::string_view name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
    return name == "fakesink" || name == "fakeaudiosink";
}

// The automatic sink settles on a real output, or on a silent stand-in when
// there is no sound card or sound server.
bool ProbeSoundOutput()
{
    GstElement* probe = gst_element_factory_make("autoaudiosink", nullptr);
    if (!probe)
        return false;
    gst_object_ref_sink(probe);
    bool real = false;
    if (gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
        GstIterator* children = gst_bin_iterate_elements(GST_BIN(probe));
        GValue child = G_VALUE_INIT;
        while (gst_iterator_next(children, &child) == GST_ITERATOR_OK) {
            real = !IsSilentSink(GST_ELEMENT(g_value_get_object(&child)));
            g_value_reset(&child);
        }
        g_value_unset(&child);
        gst_iterator_free(children);
    }
    gst_element_set_state(probe, GST_STATE_NULL);
    gst_object_unref(probe);
    return real;
}

bool MachineHasSoundOutput()
{
    static const bool hasOutput = [] {
        bool found = ProbeSoundOutput();
        if (!found)
            std::fputs("quire: no sound output found; media sound plays silently\n", stderr);
        return found;
    }();
    return hasOutput;
}

// GStreamer reads its plugin registry when it starts, some 30 ms: that
// waits for the first media entry instead of holding back the viewer's
// start-up, and with it the web engine's first page.
void StartGStreamer()
{
    if (gst_is_initialized())
        return;
    gst_init(nullptr, nullptr);
    // The missing-plugin descriptions come from here.
    gst_pb_utils_init();
}

GstElement* CreateSilentSink()
{
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", TRUE, nullptr);
    return sink;
}

std::string TakeErrorText(GstMessage* message)
{
    OwnedError error;
    gst_message_parse_error(message, error.Out(), nullptr);
    return error && error->message ? error->message : "The media file cannot be played.";
}

// Adds the description of a missing-plugin message ("MPEG-1 Layer 3 (MP3)
// decoder") to the list; other element messages leave it alone.
void AddMissingPart(std::string& missing, GstMessage* message)
{
    if (!gst_is_missing_plugin_message(message))
        return;
    OwnedText description(gst_missing_plugin_message_get_description(message));
    if (!description || missing.find(description.Get()) != std::string::npos)
        return;
    missing += (missing.empty() ? "" : ", ") + description.String();
}

std::string FileUri(const std::string& fileName)
{
    OwnedText absolute(g_canonicalize_filename(fileName.c_str(), nullptr));
    OwnedText uri(g_filename_to_uri(absolute.Get(), nullptr, nullptr));
    if (!uri)
        throw MediaPlayerError("The file name \"" + fileName + "\" cannot be used.");
    return uri.Get();
}

bool InsideWindow(GtkContainer* area)
{
    if (!area)
        return false;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(area));
    return GTK_IS_WINDOW(top) && gtk_widget_is_toplevel(top);
}

// An overlay takes the picture above what it shows (a caption, say); a
// container of one child takes it only while empty; others take it as one more.
bool HasRoomForPicture(GtkWidget* display)
{
    return GTK_IS_OVERLAY(display) || !GTK_IS_BIN(display) || !gtk_bin_get_child(GTK_BIN(display));
}

void AddPicture(GtkWidget* display, GtkWidget* picture)
{
    if (GTK_IS_OVERLAY(display) && gtk_bin_get_child(GTK_BIN(display)))
        gtk_overlay_add_overlay(GTK_OVERLAY(display), picture);
    else
        gtk_container_add(GTK_CONTAINER(display), picture);
}

// Feeds one appsrc from the open stream. appsrc asks on its streaming thread
// (need-data, seek-data); the answers go back as buffers, or as the source's
// own error and end of stream, never as an exception into GStreamer's frames.
// The source owns the feed: it goes when the source does.
class StreamFeed {
public:
    static void Attach(GstAppSrc* source, std::shared_ptr<MediaStream> stream)
    {
        static GstAppSrcCallbacks callbacks = { &StreamFeed::OnNeedData, nullptr, &StreamFeed::OnSeekData, {} };
        g_object_set(source, "stream-type", GST_APP_STREAM_TYPE_RANDOM_ACCESS, "format", GST_FORMAT_BYTES,
            "emit-signals", FALSE, nullptr);
        gst_app_src_set_size(source, static_cast<gint64>(std::min<uint64_t>(stream->Size(), G_MAXINT64)));
        gst_app_src_set_callbacks(source, &callbacks, new StreamFeed(std::move(stream)), &StreamFeed::Release);
    }

private:
    explicit StreamFeed(std::shared_ptr<MediaStream> stream)
        : m_stream(std::move(stream))
    {
    }

    static void Release(gpointer self) { delete static_cast<StreamFeed*>(self); }
    static void OnNeedData(GstAppSrc* source, guint length, gpointer self)
    {
        static_cast<StreamFeed*>(self)->Feed(source, length);
    }
    static gboolean OnSeekData(GstAppSrc*, guint64 offset, gpointer self)
    {
        try {
            return static_cast<StreamFeed*>(self)->SeekTo(offset);
        } catch (...) {
            return FALSE;
        }
    }

    bool SeekTo(uint64_t offset)
    {
        std::lock_guard lock(m_lock);
        if (offset > m_stream->Size())
            return false;
        m_position = offset;
        return true;
    }

    // Whatever goes wrong ends the stream here; what the reader said goes
    // to the bus as the source's error first.
    void Feed(GstAppSrc* source, guint length)
    {
        try {
            std::string failure;
            OwnedBuffer buffer(nullptr, &gst_buffer_unref);
            {
                std::lock_guard lock(m_lock);
                buffer = ReadPiece(length, failure);
            }
            if (buffer) {
                gst_app_src_push_buffer(source, buffer.release());
                return;
            }
            if (!failure.empty()) {
                gst_element_message_full(GST_ELEMENT(source), GST_MESSAGE_ERROR, GST_RESOURCE_ERROR,
                    GST_RESOURCE_ERROR_READ, g_strdup(failure.c_str()), nullptr, __FILE__, GST_FUNCTION, __LINE__);
            }
        } catch (...) {
        }
        gst_app_src_end_of_stream(source);
    }

    // The next piece of the stream from the current position, or null at its
    // end and when it cannot be read (the failure then says why).
    OwnedBuffer ReadPiece(guint length, std::string& failure)
    {
        OwnedBuffer none(nullptr, &gst_buffer_unref);
        uint64_t size = m_stream->Size();
        if (m_position >= size)
            return none;
        size_t wanted = length == 0 || length == G_MAXUINT ? AnySizePiece : length;
        wanted = static_cast<size_t>(std::min<uint64_t>(wanted, size - m_position));
        OwnedBuffer buffer(gst_buffer_new_allocate(nullptr, wanted, nullptr), &gst_buffer_unref);
        GstMapInfo map;
        if (!buffer || !gst_buffer_map(buffer.get(), &map, GST_MAP_WRITE)) {
            failure = "No memory for " + std::to_string(wanted) + " bytes of " + m_stream->Name() + ".";
            return none;
        }
        size_t count = 0;
        try {
            count = m_stream->ReadAt(m_position, { map.data, wanted });
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "The media " + m_stream->Name() + " cannot be read.";
        }
        gst_buffer_unmap(buffer.get(), &map);
        if (count == 0) {
            if (failure.empty())
                failure = "The media " + m_stream->Name() + " ends before its size.";
            return none;
        }
        gst_buffer_set_size(buffer.get(), static_cast<gssize>(count));
        GST_BUFFER_OFFSET(buffer.get()) = m_position;
        GST_BUFFER_OFFSET_END(buffer.get()) = m_position + count;
        m_position += count;
        return buffer;
    }

    // seek-data and need-data come one after the other on the streaming
    // thread, but a flushing seek may ask from the application's thread.
    std::mutex m_lock;
    std::shared_ptr<MediaStream> m_stream;
    uint64_t m_position = 0;
};

}

GStreamerMediaPlayer::GStreamerMediaPlayer(StreamWaveVolume& volume)
    : m_volume(volume)
{
    m_volumeListener = m_volume.AddListener([this](uint32_t value) { ApplyVolume(value); });
}

GStreamerMediaPlayer::~GStreamerMediaPlayer()
{
    m_volume.RemoveListener(m_volumeListener);
    Close();
}

void GStreamerMediaPlayer::Open(std::unique_ptr<MediaStream> stream)
{
    Close();
    m_stream = std::move(stream);
    OpenUri(StreamUri);
}

void GStreamerMediaPlayer::OpenFile(const std::string& fileName)
{
    Close();
    OpenUri(FileUri(fileName));
}

void GStreamerMediaPlayer::OpenUri(const std::string& uri)
{
    StartGStreamer();
    BuildPipeline(uri);
    WaitForFirstFrame();
    m_isOpen = true;
    m_mode = Mode::Stopped;
    m_atEnd = false;
    ReadNaturalSize();
    m_rect = m_natural;
    PlacePicture();
    m_busWatch = gst_bus_add_watch(GST_ELEMENT_BUS(m_pipeline), &GStreamerMediaPlayer::OnBusMessage, this);
}

void GStreamerMediaPlayer::BuildPipeline(const std::string& uri)
{
    m_pipeline = gst_element_factory_make("playbin", nullptr);
    if (!m_pipeline)
        FailOpen("GStreamer's playbin element is not installed.");
    gst_object_ref_sink(m_pipeline);
    ConnectSignal<&GStreamerMediaPlayer::OnSourceSetup>(m_pipeline, "source-setup", this);

    guint flags = 0;
    g_object_get(m_pipeline, "flags", &flags, nullptr);
    g_object_set(m_pipeline, "uri", uri.c_str(), "flags", flags & ~PlayFlagText, nullptr);

    // The two channels as a balance; the level is playbin's own volume.
    GstElement* balanceBin = gst_parse_bin_from_description(
        "audioconvert ! audiopanorama method=simple name=quire-balance", TRUE, nullptr);
    if (!balanceBin)
        FailOpen("GStreamer's audiopanorama element is not installed.");
    m_balance = gst_bin_get_by_name(GST_BIN(balanceBin), BalanceElementName);
    g_object_set(m_pipeline, "audio-filter", balanceBin, nullptr);
    if (!MachineHasSoundOutput())
        g_object_set(m_pipeline, "audio-sink", CreateSilentSink(), nullptr);
    g_object_set(m_pipeline, "video-sink", CreateVideoSink(), nullptr);
    ApplyVolume(m_volume.Get());

    if (gst_element_set_state(m_pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        WaitForFirstFrame(); // the bus holds the reason
}

void GStreamerMediaPlayer::OnSourceSetup(GstElement*, GstElement* source)
{
    if (m_stream && GST_IS_APP_SRC(source))
        StreamFeed::Attach(GST_APP_SRC(source), m_stream);
}

GstElement* GStreamerMediaPlayer::CreateVideoSink()
{
    if (!InsideWindow(m_videoArea))
        return CreateSilentSink();
    GtkWidget* display = GTK_WIDGET(m_videoArea);
    if (!HasRoomForPicture(display)) {
        std::fputs("quire: the media picture cannot be shown: its display holds another widget already\n", stderr);
        return CreateSilentSink();
    }
    GstElement* sink = gst_element_factory_make("gtksink", nullptr);
    if (!sink)
        FailOpen("GStreamer's gtksink element is not installed.");
    // The picture fills the rectangle it is given, as the device's does.
    g_object_set(sink, "force-aspect-ratio", FALSE, nullptr);
    g_object_get(sink, "widget", &m_picture, nullptr);
    m_pictureParent = display;
    AddPicture(display, m_picture);
    gtk_widget_set_halign(m_picture, GTK_ALIGN_START);
    gtk_widget_set_valign(m_picture, GTK_ALIGN_START);
    // Readied here, on the toolkit's thread, with its widget inside a window:
    // the sink then never needs the main loop while Open waits for it.
    gst_element_set_state(sink, GST_STATE_READY);
    return sink;
}

// A file that needs a plugin the machine lacks announces it before the error
// that ends the open: the error then names what is missing.
void GStreamerMediaPlayer::WaitForFirstFrame()
{
    GstBus* bus = GST_ELEMENT_BUS(m_pipeline);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(OpenTimeoutMs);
    std::string missing;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        GstMessage* message = gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(left.count()),
            static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ELEMENT));
        if (!message)
            break;
        const GstMessageType type = GST_MESSAGE_TYPE(message);
        if (type == GST_MESSAGE_ELEMENT) {
            AddMissingPart(missing, message);
            gst_message_unref(message);
            continue;
        }
        bool done = type == GST_MESSAGE_ASYNC_DONE;
        std::string text = done ? std::string() : TakeErrorText(message);
        gst_message_unref(message);
        if (done)
            return;
        if (!missing.empty())
            FailOpen("GStreamer cannot play the file: it lacks the " + missing + ".", missing);
        FailOpen(text);
    }
    if (!missing.empty())
        FailOpen("GStreamer cannot play the file: it lacks the " + missing + ".", missing);
    FailOpen("The media file did not become ready to play within " + std::to_string(OpenTimeoutMs / 1000)
        + " seconds.");
}

void GStreamerMediaPlayer::FailOpen(const std::string& text, const std::string& missing)
{
    Close();
    throw MediaPlayerError(text, missing);
}

void GStreamerMediaPlayer::ReadNaturalSize()
{
    m_natural = {};
    GstPad* pad = nullptr;
    g_signal_emit_by_name(m_pipeline, "get-video-pad", 0, &pad);
    if (!pad)
        return;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    GstVideoInfo info;
    if (caps && gst_video_info_from_caps(&info, caps) && info.par_d > 0) {
        // Pixels that are not square widen or narrow the picture; its height stays.
        gint64 width = (gint64(info.width) * info.par_n + info.par_d / 2) / info.par_d;
        m_natural.Width = static_cast<int32_t>(width);
        m_natural.Height = info.height;
    }
    if (caps)
        gst_caps_unref(caps);
    gst_object_unref(pad);
}

void GStreamerMediaPlayer::PlacePicture()
{
    m_hasPicture = m_picture && m_natural.Width > 0 && m_natural.Height > 0;
    if (!m_picture)
        return;
    if (!m_hasPicture) {
        gtk_widget_hide(m_picture);
        return;
    }
    gtk_widget_set_margin_start(m_picture, std::max(m_rect.X, 0));
    gtk_widget_set_margin_top(m_picture, std::max(m_rect.Y, 0));
    gtk_widget_set_size_request(m_picture, std::max(m_rect.Width, 0), std::max(m_rect.Height, 0));
    gtk_widget_show(m_picture);
}

void GStreamerMediaPlayer::ReleasePicture()
{
    if (!m_picture)
        return;
    if (m_pictureParent && gtk_widget_get_parent(m_picture) == m_pictureParent)
        gtk_container_remove(GTK_CONTAINER(m_pictureParent), m_picture);
    g_object_unref(m_picture);
    m_picture = nullptr;
    m_pictureParent = nullptr;
    m_hasPicture = false;
}

void GStreamerMediaPlayer::Close()
{
    if (m_busWatch) {
        g_source_remove(m_busWatch);
        m_busWatch = 0;
    }
    if (m_pipeline) {
        // Down to NULL at once: the file is closed when this returns.
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        if (m_balance) {
            gst_object_unref(m_balance);
            m_balance = nullptr;
        }
        gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
    }
    m_stream.reset();
    ReleasePicture();
    m_isOpen = false;
    m_mode = Mode::Stopped;
    m_atEnd = false;
    m_seekSeqnum = GST_SEQNUM_INVALID;
    m_natural = {};
    m_rect = {};
}

void GStreamerMediaPlayer::Rewind()
{
    StopAt(0);
}

void GStreamerMediaPlayer::Stop()
{
    StopAt(0);
}

void GStreamerMediaPlayer::StopAt(int64_t nanoseconds)
{
    if (!m_pipeline)
        return;
    SetState(GST_STATE_PAUSED);
    SeekTo(nanoseconds);
    m_mode = Mode::Stopped;
}

void GStreamerMediaPlayer::Play()
{
    if (!m_pipeline)
        return;
    if (m_atEnd)
        SeekTo(0);
    gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    m_mode = Mode::Playing;
}

void GStreamerMediaPlayer::Pause()
{
    if (m_mode == Mode::Playing) {
        SetState(GST_STATE_PAUSED);
        m_mode = Mode::Paused;
    } else if (m_mode == Mode::Paused) {
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
        m_mode = Mode::Playing;
    }
}

int32_t GStreamerMediaPlayer::Position() const
{
    gint64 position = 0;
    if (!m_pipeline || !gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &position))
        return 0;
    return ToMilliseconds(position);
}

int64_t GStreamerMediaPlayer::LengthNs() const
{
    gint64 length = 0;
    if (!m_pipeline || !gst_element_query_duration(m_pipeline, GST_FORMAT_TIME, &length) || length < 0)
        return 0;
    return length;
}

int32_t GStreamerMediaPlayer::Length() const
{
    return ToMilliseconds(LengthNs());
}

void GStreamerMediaPlayer::SetPosition(int32_t milliseconds)
{
    if (!m_pipeline)
        return;
    int64_t target = std::clamp<int64_t>(int64_t(milliseconds) * GST_MSECOND, 0, LengthNs());
    SeekTo(target);
}

void GStreamerMediaPlayer::SeekTo(int64_t nanoseconds)
{
    GstEvent* seek = gst_event_new_seek(1.0, GST_FORMAT_TIME,
        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET, nanoseconds,
        GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    m_seekSeqnum = gst_event_get_seqnum(seek);
    gst_element_send_event(m_pipeline, seek);
    gst_element_get_state(m_pipeline, nullptr, nullptr, SettleTimeout);
    // A seek to the very end leaves the media at its end, as running to it does.
    int64_t length = LengthNs();
    m_atEnd = length > 0 && nanoseconds >= length;
}

void GStreamerMediaPlayer::SetState(GstState state)
{
    gst_element_set_state(m_pipeline, state);
    gst_element_get_state(m_pipeline, nullptr, nullptr, SettleTimeout);
}

void GStreamerMediaPlayer::SetPictureRect(const PictureRect& rect)
{
    if (m_natural == PictureRect {})
        return; // no picture to place
    m_rect = rect == PictureRect {} ? m_natural : rect;
    PlacePicture();
}

void GStreamerMediaPlayer::ApplyVolume(uint32_t value)
{
    if (!m_pipeline)
        return;
    g_object_set(m_pipeline, "volume", StreamWaveVolume::Level(value), nullptr);
    if (m_balance)
        g_object_set(m_balance, "panorama", static_cast<gfloat>(StreamWaveVolume::Balance(value)), nullptr);
}

gboolean GStreamerMediaPlayer::OnBusMessage(GstBus*, GstMessage* message, gpointer self)
{
    auto* player = static_cast<GStreamerMediaPlayer*>(self);
    // Guarded here rather than around the watch: its zero answer would end the watch.
    RunGuarded([&] {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            if (player->IsCurrentEnd(message))
                player->OnEndOfMedia();
            break;
        case GST_MESSAGE_ERROR:
            player->OnPlaybackError(TakeErrorText(message));
            break;
        case GST_MESSAGE_DURATION_CHANGED:
            player->OnLengthChanged();
            break;
        default:
            break;
        }
    });
    return G_SOURCE_CONTINUE;
}

// The end of the media reached before the latest seek may still wait on the
// bus when that seek has moved playback elsewhere: it carries the number of
// the seek it belongs to. Where a demuxer does not pass the number on, the
// position tells.
bool GStreamerMediaPlayer::IsCurrentEnd(GstMessage* endOfMedia) const
{
    if (m_seekSeqnum == GST_SEQNUM_INVALID || gst_message_get_seqnum(endOfMedia) == m_seekSeqnum)
        return true;
    return Position() >= Length() - EndTolerance;
}

void GStreamerMediaPlayer::OnEndOfMedia()
{
    // Stopped at the end, so that a seek does not start playback by itself.
    gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
    m_mode = Mode::Stopped;
    m_atEnd = true;
}

// The length is asked for afresh at each Length(): the owner only needs to
// know that the answer changed.
void GStreamerMediaPlayer::OnLengthChanged()
{
    if (!m_onLengthChanged)
        return;
    try {
        m_onLengthChanged();
    } catch (...) {
        ReportEscapingError();
    }
}

void GStreamerMediaPlayer::OnPlaybackError(const std::string& text)
{
    std::fprintf(stderr, "quire: media playback stopped: %s\n", text.c_str());
    gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
    m_mode = Mode::Stopped;
}

}
