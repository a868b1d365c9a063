/*
 * Serves the page's custom scheme from the embedded asset table. Each request path is looked up
 * and decompressed, then answered as 200 with the asset's content type. Anything else is answered
 * as a 404 plain-text "Not Found". The table pointer travels as the handler's user data and is
 * never freed here.
 */
#include "platform/webview/gtk/page_scheme.h"

#include <libsoup/soup.h>

#include <string>

namespace pelmoran::webview::gtk {
namespace {

void serve(WebKitURISchemeRequest* request, const assets::AssetTable* table) {
  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
  // An empty path or "/" maps to "/index.html", so a request for the root serves the index page.
  if (path.empty() || path == "/") path = "/index.html";
  const assets::EmbeddedAsset* asset = table != nullptr ? assets::find_asset(*table, path) : nullptr;
  // A null table, an unknown path and a failed decompression all end in the same 404 response.
  auto plain = asset != nullptr ? assets::decompress_asset(*asset) : Result<std::string>(make_error("Not Found"));
  const bool found = plain.ok();
  // The body string is heap-owned by the GBytes: its free function deletes the string only when
  // the last reference to the bytes is dropped, so the stream can still read it after this
  // function returns.
  auto* body = new std::string(found ? std::move(plain).value() : std::string("Not Found"));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  // asset is dereferenced only when found is true, and found implies the lookup returned a
  // non-null asset.
  const std::string type = found ? std::string(asset->content_type) : "text/plain";
  webkit_uri_scheme_response_set_status(response, found ? 200 : 404, found ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The page's own fetches see the type too, not only the loader.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The local references are released only after finish_with_response has been given the response,
  // so the response, stream and bytes are still alive when handed over.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const assets::AssetTable* table) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Module scripts and style sheets carry `crossorigin`: the scheme must take part in CORS.
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
  // The final nullptr means no destroy notify: the context never frees the table, so the caller
  // keeps ownership.
  webkit_web_context_register_uri_scheme(
      context, kPageScheme,
      [](WebKitURISchemeRequest* request, gpointer data) {
        serve(request, static_cast<const assets::AssetTable*>(data));
      },
      const_cast<assets::AssetTable*>(table), nullptr);
}

}  // namespace pelmoran::webview::gtk
