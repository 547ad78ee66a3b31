#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kavrel::tools {

class AdServer;

// GET /media/images/<name> of the reference server: the generated fixture images the canned ads point at
// (Tools/AdServer/ImageFixtures.h), "image/png" or "image/jpeg"; 404 for any other name.
//
// Tests script failures per name (also for names without a fixture): a 404, a body that is no image, a
// PNG whose header states 16400 × 16000 pixels (beyond the decoder's pixel cap, within what stb_image reads a
// header of), an empty 200 answer, a delay before answering, or an answer held until `releaseHeld`. Every
// request is counted per name.
//
// Thread-safe. The route shares the endpoint's state, so the endpoint may go before the server;
// destroying it (or `releaseHeld`) lets held answers go, which must happen before the server stops.
class ImageEndpoint {
 public:
  static constexpr const char* kPathPrefix = "/media/images/";

  struct Answer {
    enum class Kind { kImage, kNotFound, kNotAnImage, kOversizedHeader, kEmptyBody };
    Kind kind = Kind::kImage;
    int64_t delayMs = 0;  // real time before answering
    bool held = false;    // wait for `releaseHeld` (or the endpoint's end) before answering

    static Answer image() { return {}; }
    static Answer notFound() { return {Kind::kNotFound, 0, false}; }
    static Answer notAnImage() { return {Kind::kNotAnImage, 0, false}; }
    static Answer oversizedHeader() { return {Kind::kOversizedHeader, 0, false}; }
    static Answer emptyBody() { return {Kind::kEmptyBody, 0, false}; }
    static Answer slow(int64_t delayMs) { return {Kind::kImage, delayMs, false}; }
    static Answer heldImage() { return {Kind::kImage, 0, true}; }
  };

  ImageEndpoint();
  ~ImageEndpoint();
  ImageEndpoint(const ImageEndpoint&) = delete;
  ImageEndpoint& operator=(const ImageEndpoint&) = delete;

  // Adds the GET route to `server`. Call once per server.
  void registerRoutes(AdServer& server);

  // `origin` ("https://host[:port]") + kPathPrefix + `name`.
  static std::string url(std::string_view origin, std::string_view name);

  // Answers every request for `name` with `answer` until changed.
  void script(const std::string& name, Answer answer);
  void clearScripts();
  // Lets every held answer go; later held answers wait again.
  void releaseHeld();

  // Requests received for `name` (held ones included).
  size_t hitCount(const std::string& name) const;
  // Waits (real time) until at least `count` requests for `name` arrived. Returns whether they did.
  bool waitForHitCount(const std::string& name, size_t count, int64_t timeoutMs) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kavrel::tools
