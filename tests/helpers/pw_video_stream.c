/* A video stream on the user's PipeWire, for the screen-capture tests.
 *
 *   pw_video_stream cast [<count>]
 *     offers a Video/Source node (or COUNT of them, from one connection) as a
 *     compositor offers screen casts, and sends a frame every 1/30 s on each;
 *     prints "node <id>" once a node exists.
 *   pw_video_stream screen
 *     asks GNOME's compositor for a cast of its monitor
 *     (org.gnome.Mutter.ScreenCast: CreateSession, RecordMonitor, Start; the
 *     stream's PipeWireStreamAdded signal names the node), prints
 *     "node <id>", then captures it as below. The cast lasts while this
 *     program stays on the session bus.
 *   pw_video_stream capture <node id> [<announced pid>]
 *     links a stream asking for video/x-raw to that node (the session
 *     manager makes the link) and prints "frames <n>" at 1, 10, 100 … frames.
 *     With an announced pid, its connection claims that process id as its
 *     own (application.process.id), as a capturer hiding behind another
 *     program would.
 *
 * Runs until killed. */

#include <gio/gio.h>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define WIDTH 64
#define HEIGHT 48
#define STRIDE (WIDTH * 4)

struct state {
  struct pw_main_loop *loop;
  struct pw_stream *stream;
  struct spa_source *timer;
  struct spa_hook listener;
  int casting;
  int announced;
  unsigned long frames;
  unsigned long next_report;
  unsigned char shade;
};

static void on_state_changed(void *data, enum pw_stream_state old, enum pw_stream_state state, const char *error) {
  struct state *s = data;
  (void)old;
  if (state == PW_STREAM_STATE_ERROR) {
    fprintf(stderr, "stream error: %s\n", error ? error : "");
    pw_main_loop_quit(s->loop);
    return;
  }
  if (s->casting && !s->announced && (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)) {
    s->announced = 1;
    printf("node %u\n", pw_stream_get_node_id(s->stream));
    fflush(stdout);
  }
  if (s->casting && s->timer) {
    struct timespec first = {0, 1}, every = {0, 1000000000 / 30};
    if (state == PW_STREAM_STATE_STREAMING)
      pw_loop_update_timer(pw_main_loop_get_loop(s->loop), s->timer, &first, &every, false);
    else
      pw_loop_update_timer(pw_main_loop_get_loop(s->loop), s->timer, NULL, NULL, false);
  }
}

static void on_param_changed(void *data, uint32_t id, const struct spa_pod *param) {
  struct state *s = data;
  uint8_t buffer[1024];
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const struct spa_pod *params[1];
  if (param == NULL || id != SPA_PARAM_Format || !s->casting) return;
  params[0] = spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
      SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
      SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
      SPA_PARAM_BUFFERS_size, SPA_POD_Int(STRIDE * HEIGHT),
      SPA_PARAM_BUFFERS_stride, SPA_POD_Int(STRIDE),
      SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemPtr));
  pw_stream_update_params(s->stream, params, 1);
}

static void on_process(void *data) {
  struct state *s = data;
  struct pw_buffer *b = pw_stream_dequeue_buffer(s->stream);
  if (b == NULL) return;
  struct spa_buffer *buf = b->buffer;
  if (s->casting) {
    if (buf->datas[0].data != NULL) {
      uint32_t size = buf->datas[0].maxsize < STRIDE * HEIGHT ? buf->datas[0].maxsize : STRIDE * HEIGHT;
      memset(buf->datas[0].data, s->shade++, size);
      buf->datas[0].chunk->offset = 0;
      buf->datas[0].chunk->size = size;
      buf->datas[0].chunk->stride = STRIDE;
    }
  } else if (buf->datas[0].chunk->size > 0) {
    s->frames++;
    if (s->frames >= s->next_report) {
      printf("frames %lu\n", s->frames);
      fflush(stdout);
      s->next_report *= 10;
    }
  }
  pw_stream_queue_buffer(s->stream, b);
}

static void on_timeout(void *data, uint64_t expirations) {
  struct state *s = data;
  (void)expirations;
  pw_stream_trigger_process(s->stream);
}

static const struct pw_stream_events stream_events = {
    PW_VERSION_STREAM_EVENTS,
    .state_changed = on_state_changed,
    .param_changed = on_param_changed,
    .process = on_process,
};

static void start_stream(struct state *s, struct pw_core *core, uint32_t target) {
  uint8_t buffer[1024];
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const struct spa_pod *params[1];
  struct spa_video_info_raw info = {0};
  struct pw_properties *props;

  if (s->casting) {
    props = pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME, "kestrova-test-cast",
                              PW_KEY_MEDIA_ROLE, "Screen", NULL);
  } else {
    props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                              PW_KEY_MEDIA_ROLE, "Screen", PW_KEY_NODE_NAME, "kestrova-test-capturer", NULL);
  }
  s->stream = pw_stream_new(core, s->casting ? "test cast" : "test capturer", props);
  pw_stream_add_listener(s->stream, &s->listener, &stream_events, s);

  if (s->casting) {
    info.format = SPA_VIDEO_FORMAT_BGRx;
    info.size = SPA_RECTANGLE(WIDTH, HEIGHT);
    info.framerate = SPA_FRACTION(30, 1);
    params[0] = spa_format_video_raw_build(&b, SPA_PARAM_EnumFormat, &info);
  } else {
    /* Plain video in memory, any size and rate: what a screen-sharing
       program asks a compositor's cast for. */
    params[0] = spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
        SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format, SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                                                         SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_BGRA,
                                                         SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&SPA_RECTANGLE(WIDTH, HEIGHT), &SPA_RECTANGLE(1, 1),
                                                              &SPA_RECTANGLE(8192, 8192)),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&SPA_FRACTION(30, 1), &SPA_FRACTION(0, 1),
                                                                   &SPA_FRACTION(1000, 1)));
  }

  if (s->casting) {
    s->timer = pw_loop_add_timer(pw_main_loop_get_loop(s->loop), on_timeout, s);
    pw_stream_connect(s->stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS,
                      params, 1);
  } else {
    pw_stream_connect(s->stream, PW_DIRECTION_INPUT, target, PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS,
                      params, 1);
  }
}

static void on_stream_added(GDBusConnection *bus, const gchar *sender, const gchar *path, const gchar *interface,
                            const gchar *signal, GVariant *parameters, gpointer data) {
  (void)bus, (void)sender, (void)path, (void)interface, (void)signal;
  g_variant_get(parameters, "(u)", (guint32 *)data);
}

static GVariant *call(GDBusConnection *bus, const char *path, const char *interface, const char *method,
                      GVariant *args, const char *reply_type) {
  GError *error = NULL;
  GVariant *reply = g_dbus_connection_call_sync(bus, "org.gnome.Mutter.ScreenCast", path, interface, method, args,
                                                G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, 10000, NULL, &error);
  if (reply == NULL) {
    fprintf(stderr, "%s.%s: %s\n", interface, method, error->message);
    exit(1);
  }
  return reply;
}

/* The node of a new cast of the compositor's monitor. The bus connection is
   kept open (the cast ends when it closes). */
static uint32_t open_screen_cast(void) {
  GError *error = NULL;
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  gchar *session_path, *stream_path;
  guint32 node = SPA_ID_INVALID;
  GVariant *reply;
  if (bus == NULL) {
    fprintf(stderr, "no session bus: %s\n", error->message);
    exit(1);
  }
  reply = call(bus, "/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast", "CreateSession",
               g_variant_new_parsed("(@a{sv} {},)"), "(o)");
  g_variant_get(reply, "(o)", &session_path);
  g_variant_unref(reply);
  reply = call(bus, session_path, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
               g_variant_new_parsed("('', @a{sv} {})"), "(o)");
  g_variant_get(reply, "(o)", &stream_path);
  g_variant_unref(reply);
  g_dbus_connection_signal_subscribe(bus, "org.gnome.Mutter.ScreenCast", "org.gnome.Mutter.ScreenCast.Stream",
                                     "PipeWireStreamAdded", stream_path, NULL, G_DBUS_SIGNAL_FLAGS_NONE,
                                     on_stream_added, &node, NULL);
  g_variant_unref(call(bus, session_path, "org.gnome.Mutter.ScreenCast.Session", "Start", NULL, "()"));
  for (int i = 0; i < 1000 && node == SPA_ID_INVALID; ++i) g_main_context_iteration(NULL, TRUE);
  if (node == SPA_ID_INVALID) {
    fprintf(stderr, "the compositor named no node\n");
    exit(1);
  }
  return node;
}

int main(int argc, char *argv[]) {
  struct pw_main_loop *loop;
  struct pw_context *context;
  struct pw_core *core;
  struct pw_properties *client_props;
  struct state *streams;
  uint32_t target = PW_ID_ANY;
  int casting, count = 1;

  if (argc < 2 || (strcmp(argv[1], "cast") != 0 && strcmp(argv[1], "capture") != 0 && strcmp(argv[1], "screen") != 0) ||
      (strcmp(argv[1], "capture") == 0 && argc < 3)) {
    fprintf(stderr, "usage: %s cast [<count>] | screen | capture <node id> [<announced pid>]\n", argv[0]);
    return 2;
  }
  casting = strcmp(argv[1], "cast") == 0;
  if (casting && argc > 2) count = atoi(argv[2]);
  if (count < 1 || count > 256) count = 1;
  if (strcmp(argv[1], "capture") == 0) target = (uint32_t)strtoul(argv[2], NULL, 10);
  if (strcmp(argv[1], "screen") == 0) {
    target = open_screen_cast();
    printf("node %u\n", target);
    fflush(stdout);
  }

  pw_init(&argc, &argv);
  loop = pw_main_loop_new(NULL);
  context = pw_context_new(pw_main_loop_get_loop(loop), NULL, 0);
  client_props = pw_properties_new(PW_KEY_APP_NAME, casting ? "test cast" : "test capturer", NULL);
  if (!casting && target != PW_ID_ANY && argc > 3) pw_properties_set(client_props, PW_KEY_APP_PROCESS_ID, argv[3]);
  core = pw_context_connect(context, client_props, 0);
  if (core == NULL) {
    fprintf(stderr, "no PipeWire server\n");
    return 1;
  }
  streams = calloc((size_t)count, sizeof *streams);
  for (int i = 0; i < count; ++i) {
    streams[i].loop = loop;
    streams[i].casting = casting;
    streams[i].next_report = 1;
    start_stream(&streams[i], core, target);
  }
  pw_main_loop_run(loop);
  return 0;
}
