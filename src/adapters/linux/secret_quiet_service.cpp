/*
 * Defines a GObject subclass of SecretService whose prompt handlers refuse at once. Class
 * initialisation replaces the synchronous, asynchronous and finish handlers together, so both
 * kinds of call end in the same error. The type is registered when it is first asked for.
 */
#include "adapters/linux/secret_quiet_service.h"

extern "C" {
struct KestrovaQuietService {
  SecretService parent_instance;
};
struct KestrovaQuietServiceClass {
  SecretServiceClass parent_class;
};
}

G_DEFINE_TYPE(KestrovaQuietService, kestrova_quiet_service, SECRET_TYPE_SERVICE)

namespace {

using kestrova::linux_platform::kPromptRefusedMessage;

// Tell the service we will not answer, so it does not keep the prompt open.
void dismiss(SecretPrompt* prompt) {
  if (prompt == nullptr) return;
  // No callback is given, so nobody waits for the reply and a failed dismissal goes unnoticed.
  g_dbus_proxy_call(G_DBUS_PROXY(prompt), "Dismiss", nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr,
                    nullptr);
}

GVariant* refuse_prompt_sync(SecretService*, SecretPrompt* prompt, GCancellable*, const GVariantType*, GError** error) {
  dismiss(prompt);
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, kPromptRefusedMessage);
  return nullptr;
}

void refuse_prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType*, GCancellable* cancellable,
                         GAsyncReadyCallback callback, gpointer user_data) {
  dismiss(prompt);
  // The task carries the error to the callback, and refuse_prompt_finish takes it out again. If
  // the cancellable is already cancelled by then, the caller gets the cancellation error instead.
  GTask* task = g_task_new(self, cancellable, callback, user_data);
  g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "%s", kPromptRefusedMessage);
  // The task holds its own reference until the callback has run.
  g_object_unref(task);
}

GVariant* refuse_prompt_finish(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

}  // namespace

static void kestrova_quiet_service_init(KestrovaQuietService*) {}

static void kestrova_quiet_service_class_init(KestrovaQuietServiceClass* klass) {
  SecretServiceClass* service_class = SECRET_SERVICE_CLASS(klass);
  service_class->prompt_sync = refuse_prompt_sync;
  service_class->prompt_async = refuse_prompt_async;
  service_class->prompt_finish = refuse_prompt_finish;
}

namespace kestrova::linux_platform {

GType quiet_secret_service_type() { return kestrova_quiet_service_get_type(); }

}  // namespace kestrova::linux_platform
