#include "scraper/image_download.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "client_fixture.hpp"
#include "support/temp_dir.hpp"

namespace corvana::scraper {
namespace {

namespace fs = std::filesystem;

// The start of a JPEG file, then filler: the client never looks inside.
std::string jpeg_bytes(std::size_t size) {
  std::string bytes = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00";
  bytes.resize(size, '\x5A');
  return bytes;
}

// Names in `dir`, sorted; empty when it does not exist.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class DownloadTmdbImage : public ClientTest {
 protected:
  std::optional<std::string> poster(const TmdbClient& c, std::optional<std::string> remote) {
    return download_tmdb_image(c, data.path(), kPosterSize, kPosterFolder, 603, remote);
  }
  // The download's answer and the diagnostic line it wrote.
  std::pair<std::optional<std::string>, std::string> poster_with_line(std::optional<std::string> remote) {
    const TmdbClient c = client();
    ::testing::internal::CaptureStderr();
    auto answer = poster(c, std::move(remote));
    return {answer, ::testing::internal::GetCapturedStderr()};
  }

  testing::TempDir data;
};

TEST_F(DownloadTmdbImage, NoRemotePathNoRequestNoFolderNoLine) {
  const auto [answer, line] = poster_with_line(std::nullopt);
  EXPECT_EQ(answer, std::nullopt);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(data / "posters"));
}

TEST_F(DownloadTmdbImage, AnExistingFileIsReusedWithoutARequest) {
  data.write("posters/603.jpg", "");
  EXPECT_EQ(poster(client(), "/new.jpg"), "posters/603.jpg");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadTmdbImage, TheFirstImageCreatesTheFolderAndLeavesNoTemporaryFile) {
  const std::string bytes = jpeg_bytes(40'000);
  server.route("/t/p/w500/hEpWvX6Bp79eLxY1kX5ZZJcme5U.jpg", Reply::image(bytes));
  server.route("/t/p/w185/k.jpg", Reply::image(jpeg_bytes(900)));
  const std::string token = "eyJhbGciOiJIUzI1NiJ9.eyJhdWQiOiJ4In0.c2ln";
  const TmdbClient c = client(token);

  EXPECT_EQ(poster(c, "/hEpWvX6Bp79eLxY1kX5ZZJcme5U.jpg"), "posters/603.jpg");
  EXPECT_EQ(testing::read_file(data / "posters/603.jpg"), bytes);
  EXPECT_EQ(names_in(data / "posters"), std::vector<std::string>{"603.jpg"});
  EXPECT_EQ(download_tmdb_image(c, data.path(), kProfileSize, kProfileFolder, 6384, "/k.jpg"),
            "people/6384.jpg");
  EXPECT_EQ(names_in(data / "people"), std::vector<std::string>{"6384.jpg"});

  // Neither the credential nor any query goes to the image server.
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.raw_query, "") << r.path;
    EXPECT_EQ(r.header("Authorization"), std::nullopt) << r.path;
  }
  // Once there, the image is never fetched again.
  EXPECT_EQ(poster(c, "/other.jpg"), "posters/603.jpg");
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(DownloadTmdbImage, FailuresWriteOneLineAndLeaveNoFile) {
  struct Case {
    std::string_view what;
    Reply reply;
    std::string line_end;
  };
  const Case cases[] = {
      {"error status", Reply::error(404), "图片 HTTP 404"},
      {"server error", Reply::error(503), "图片 HTTP 503"},
      {"empty body", Reply::image(""), "读取图片响应失败: 图片为空"},
      {"too large", Reply::image(jpeg_bytes(kImageBodyLimit + 1)), "读取图片响应失败: 图片超过 16 MiB"},
      // Waits out the generous read timeout: a short one would race the server for the headers.
      {"stalled body", Reply::stall_after_headers(jpeg_bytes(100)),
       "读取图片响应失败: timed out reading response"},
      {"dropped", Reply::drop(), "图片连接失败（Network Error）"},
  };
  for (const auto& c : cases) {
    testing::FakeTmdbServer fresh;
    testing::TempDir root;
    fresh.route("/t/p/w500/p.jpg", c.reply);
    const TmdbClient cl = client_of(fresh, waits);
    ::testing::internal::CaptureStderr();
    const auto answer = download_tmdb_image(cl, root.path(), kPosterSize, kPosterFolder, 603, "/p.jpg");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[Corvana] 海报下载失败（posters tmdb=603）：" + c.line_end + "\n")
        << c.what;
    EXPECT_EQ(answer, std::nullopt) << c.what;
    EXPECT_FALSE(fs::exists(root / "posters")) << c.what;  // no folder before a whole body
    EXPECT_EQ(fresh.requests().size(), 1u) << c.what;       // a single attempt
  }
}

TEST_F(DownloadTmdbImage, ABodyOfExactlyTheLimitIsKept) {
  server.route("/t/p/w500/p.jpg", Reply::image(jpeg_bytes(kImageBodyLimit)));
  EXPECT_EQ(poster(client(), "/p.jpg"), "posters/603.jpg");
  EXPECT_EQ(fs::file_size(data / "posters/603.jpg"), kImageBodyLimit);
}

TEST_F(DownloadTmdbImage, AFolderInTheWayFailsTheRenameAndLeavesNoTemporaryFile) {
  fs::create_directories(data / "posters/603.jpg");
  server.route("/t/p/w500/p.jpg", Reply::image(jpeg_bytes(100)));
  const auto [answer, line] = poster_with_line("/p.jpg");
  EXPECT_EQ(answer, std::nullopt);
  EXPECT_TRUE(line.starts_with("[Corvana] 海报下载失败（posters tmdb=603）：替换图片文件失败: ")) << line;
  EXPECT_EQ(names_in(data / "posters"), std::vector<std::string>{"603.jpg"});
  EXPECT_TRUE(fs::is_directory(data / "posters/603.jpg"));

  // The next call tries again.
  fs::remove(data / "posters/603.jpg");
  EXPECT_EQ(poster(client(), "/p.jpg"), "posters/603.jpg");
}

TEST_F(DownloadTmdbImage, AFolderThatCannotBeMadeIsNamed) {
  data.write("posters", "a file where the folder belongs");
  server.route("/t/p/w500/p.jpg", Reply::image(jpeg_bytes(100)));
  const auto [answer, line] = poster_with_line("/p.jpg");
  EXPECT_EQ(answer, std::nullopt);
  EXPECT_TRUE(line.starts_with("[Corvana] 海报下载失败（posters tmdb=603）：创建图片缓存目录失败: ")) << line;
}

TEST_F(DownloadTmdbImage, TwoDownloadsOfOneImageAtOnceBothPublishAWholeFile) {
  const std::string bytes = jpeg_bytes(2'000'000);
  server.route("/t/p/w500/p.jpg", Reply::image(bytes));
  const TmdbClient a = client();
  const TmdbClient b = client();
  std::optional<std::string> first, second;
  std::thread other([&] { second = poster(b, "/p.jpg"); });
  first = poster(a, "/p.jpg");
  other.join();
  EXPECT_EQ(first, "posters/603.jpg");
  EXPECT_EQ(second, "posters/603.jpg");
  EXPECT_EQ(testing::read_file(data / "posters/603.jpg"), bytes);
  EXPECT_EQ(names_in(data / "posters"), std::vector<std::string>{"603.jpg"});
}

}  // namespace
}  // namespace corvana::scraper
