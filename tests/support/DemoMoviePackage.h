// The demo clip (from the movie writer) as the files of a package: for the
// tests that play it through the movie player.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "movie/MovieWriter.h"

// "<package>:<name>.ivf" and "<package>:<name>.mp3" with the demo clip and
// its soundtrack, as (asset name, bytes) pairs for FileSystemTest::WritePak.
inline std::vector<std::pair<std::string, std::string>> DemoMovieFiles(const std::string& package,
                                                                       const std::string& name)
{
    std::vector<uint8_t> ivf, mp3;
    std::string error;
    EXPECT_TRUE(bvtools::MakeDemoClip(ivf, mp3, error)) << error;
    return {{package + ":" + name + ".ivf", std::string(ivf.begin(), ivf.end())},
            {package + ":" + name + ".mp3", std::string(mp3.begin(), mp3.end())}};
}
