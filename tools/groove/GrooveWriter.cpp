/*
 * Turns a text description of grooves and PNG images into a groove-set file, a tile-tree file and
 * one shared tile stream. BuildFromDescription parses the lines and loads the images.
 * BuildGrooveFiles then has CutLayer cut each image into bordered square tiles encoded as DXT1 or
 * DXT5, grouped by groove. For each groove with a visible tile, TreeBuilder sorts the tiles into a
 * quad tree and LZ-compresses each tile into the stream, recording its offset and size.
 * WriteGrooveSet and WriteTileTrees serialise the header, the grooves and the trees little-endian.
 */
#include "groove/GrooveWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "lz/LzEncoder.h"
#include "tex/TexWriter.h"

namespace bvgroove {

namespace {

// Appends the value little-endian, low byte first; every writer in this file builds its output
// only by appending.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutF32(std::vector<uint8_t>& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    PutU32(out, bits);
}

// Stores the message only when a destination was given, and always returns false so that callers
// can return Fail(...) directly.
bool Fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

struct Placed {
    TilePixels* tile;
    uint32_t groove;
};

// Builds the quad tree of one groove's tiles into tree, appending the tiles'
// data to the stream in chain order.
class TreeBuilder {
public:
    // The tree and the stream are held by reference, so the builder must not outlive them. The
    // groove index is written into every tile record, and grooveFormat decides each record's
    // flags.
    TreeBuilder(TreeRecord& tree, std::vector<uint8_t>& stream, uint32_t maxPerLeaf, uint32_t groove,
                uint32_t grooveFormat)
        : m_tree(tree), m_stream(stream), m_maxPerLeaf(maxPerLeaf), m_groove(groove), m_grooveFormat(grooveFormat)
    {
    }

    // Node 0 is the root and covers the tree's whole box. The tiles are taken by value because
    // Fill reorders and partitions them.
    bool Build(std::vector<TilePixels*> tiles, std::string* error)
    {
        m_tree.nodes.push_back(NodeRecord());
        return Fill(0, tiles, m_tree.minX, m_tree.minY, m_tree.maxX, m_tree.maxY, 0, error);
    }

private:
    bool Fill(size_t nodeIndex, std::vector<TilePixels*>& tiles, float minX, float minY, float maxX, float maxY,
              uint32_t depth, std::string* error)
    {
        // A node becomes a leaf when few enough tiles remain or at depth 24. The depth cap ends
        // the splitting when tiles share one position, since such tiles always fall into the same
        // quadrant.
        if (tiles.size() <= m_maxPerLeaf || depth >= 24) {
            // Row by row, top row first, left to right: a row's tiles are
            // neighbours in the stream.
            std::sort(tiles.begin(), tiles.end(), [](const TilePixels* a, const TilePixels* b) {
                return a->y != b->y ? a->y > b->y : a->x < b->x;
            });
            uint32_t previous = 0;
            for (TilePixels* tile : tiles) {
                std::vector<uint8_t> packed;
                if (!bvlz::CompressContainer(tile->blocks.data(), tile->blocks.size(), packed))
                    return Fail(error, "a tile could not be compressed");
                TileRecord record;
                record.x = tile->x;
                record.y = tile->y;
                // The offset is the stream's size before appending, so offsets count from the
                // start of the whole stream that every groove's tree shares, not from this tree's
                // first tile.
                record.offset = static_cast<uint32_t>(m_stream.size());
                record.size = static_cast<uint32_t>(packed.size());
                // Flags are 0 when the tile has the groove's own format; otherwise 1 for DXT1 (4)
                // and 2 for any other format.
                record.flags = tile->format == m_grooveFormat ? 0u : (tile->format == 4 ? 1u : 2u);
                record.groove = m_groove;
                m_stream.insert(m_stream.end(), packed.begin(), packed.end());
                m_tree.tiles.push_back(record);
                // Links are one-based, so 0 is never a tile. The first tile of the leaf goes into
                // the node's firstTile and each later tile into the previous record's next.
                // Example: tiles appended as records 3, 4 and 5 give firstTile 4 and next values 5
                // and 6, and the last record is left as constructed.
                const uint32_t link = static_cast<uint32_t>(m_tree.tiles.size());
                if (previous)
                    m_tree.tiles[previous - 1].next = link;
                else
                    m_tree.nodes[nodeIndex].firstTile = link;
                previous = link;
            }
            return true;
        }
        // Tiles are split at the box centre by their x and y alone, which are the lower-left
        // corners of their cells; a tile exactly on the centre line counts as right or up.
        const float cx = 0.5f * (minX + maxX), cy = 0.5f * (minY + maxY);
        std::vector<TilePixels*> parts[4];
        for (TilePixels* tile : tiles) {
            const bool right = tile->x >= cx, up = tile->y >= cy;
            // Quadrant order is 0 upper right, 1 upper left, 2 lower left and 3 lower right,
            // matching the four boxes below.
            parts[right ? (up ? 0 : 3) : (up ? 1 : 2)].push_back(tile);
        }
        const float boxes[4][4] = {{cx, cy, maxX, maxY}, {minX, cy, cx, maxY}, {minX, minY, cx, cy}, {cx, minY, maxX, cy}};
        for (int i = 0; i < 4; ++i) {
            // An empty quadrant gets no node. A stored child is the node's index plus one.
            if (parts[i].empty())
                continue;
            m_tree.nodes.push_back(NodeRecord());
            const size_t child = m_tree.nodes.size() - 1;
            // The child is named by index and not by reference because push_back inside the
            // recursion can move the node array.
            m_tree.nodes[nodeIndex].children[i] = static_cast<uint32_t>(child + 1);
            if (!Fill(child, parts[i], boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3], depth + 1, error))
                return false;
        }
        return true;
    }

    TreeRecord& m_tree;
    std::vector<uint8_t>& m_stream;
    uint32_t m_maxPerLeaf;
    uint32_t m_groove;
    uint32_t m_grooveFormat;
};

}  // namespace

// The layout is the count, view angle, page size, tiles per row, two tile sizes and the border, 28
// bytes in all. Each groove then takes 52 bytes: a 32-byte name, parallax x and y, refraction,
// format and depth.
std::vector<uint8_t> WriteGrooveSet(const SetHeader& header, const std::vector<Groove>& grooves)
{
    std::vector<uint8_t> out;
    PutU32(out, static_cast<uint32_t>(grooves.size()));
    PutF32(out, header.viewAngle);
    PutU32(out, header.pageSize);
    PutU32(out, header.tilesPerRow);
    PutU32(out, header.tileSize);
    PutU32(out, header.tileSize2);
    PutU32(out, header.border);
    for (const Groove& g : grooves) {
        char name[32] = {};
        // Copying one byte less than the buffer keeps the last byte zero, so the name holds at
        // most 31 characters and is NUL-terminated; the parser refuses longer names.
        std::strncpy(name, g.name.c_str(), sizeof(name) - 1);
        out.insert(out.end(), name, name + sizeof(name));
        PutF32(out, g.parallaxX);
        PutF32(out, g.parallaxY);
        PutF32(out, g.refraction);
        PutU32(out, g.format);
        PutF32(out, g.depth);
    }
    return out;
}

// For each tree, in the order given, it writes a 40-byte header (depth, box, kept, parallax, node
// and tile counts), then each node's children followed by its first tile, then 28 bytes per tile
// record.
std::vector<uint8_t> WriteTileTrees(const std::vector<TreeRecord>& trees)
{
    std::vector<uint8_t> out;
    PutU32(out, static_cast<uint32_t>(trees.size()));
    for (const TreeRecord& t : trees) {
        PutF32(out, t.depth);
        PutF32(out, t.minX);
        PutF32(out, t.minY);
        PutF32(out, t.maxX);
        PutF32(out, t.maxY);
        PutU32(out, t.kept);
        PutF32(out, t.parallaxX);
        PutF32(out, t.parallaxY);
        PutU32(out, static_cast<uint32_t>(t.nodes.size()));
        PutU32(out, static_cast<uint32_t>(t.tiles.size()));
        for (const NodeRecord& n : t.nodes) {
            for (uint32_t c : n.children)
                PutU32(out, c);
            PutU32(out, n.firstTile);
        }
        for (const TileRecord& tile : t.tiles) {
            PutF32(out, tile.x);
            PutF32(out, tile.y);
            PutU32(out, tile.offset);
            PutU32(out, tile.size);
            PutU32(out, tile.flags);
            PutU32(out, tile.groove);
            PutU32(out, tile.next);
        }
    }
    return out;
}

// Cuts the image along a grid whose cells are inner = tile size minus border pixels apart; each
// tile reaches half the border beyond its cell on every side, and repeat lays the image that many
// times side by side. With a tile size of 64 and a border of 4, inner is 60 and half is 2, so an
// image 130 pixels wide needs 3 columns.
bool CutLayer(const Layer& layer, uint32_t format, uint32_t border, std::vector<TilePixels>& tiles, std::string* error)
{
    if (format != 4 && format != 5)
        return Fail(error, "tiles are DXT1 (4) or DXT5 (5)");
    // An even border splits equally, with half of it on each side of the cell.
    if (border >= kTileSize || border % 2 != 0)
        return Fail(error, "the border must be even and below the tile size");
    if (layer.width == 0 || layer.height == 0 || layer.rgba.size() != size_t(layer.width) * layer.height * 4)
        return Fail(error, "the image is empty or its pixels do not match its size");
    const uint32_t inner = kTileSize - border, half = border / 2;
    if (layer.repeat == 0 || layer.repeat > kMaxRepeat)
        return Fail(error, "an image is laid 1 to " + std::to_string(kMaxRepeat) + " times");
    // Repeated copies sit exactly one width apart in world x, and a width that is a multiple of
    // inner makes each copy's grid continue the previous copy's.
    if (layer.repeat > 1 && layer.width % inner != 0)
        return Fail(error, "a repeated image must be a multiple of " + std::to_string(inner) + " pixels wide");
    const uint32_t columns = (layer.width + inner - 1) / inner, rows = (layer.height + inner - 1) / inner;
    // One tile buffer is reused for every tile; each pass writes every pixel, either by copying or
    // by clearing.
    std::vector<uint8_t> rgba(kTileSize * kTileSize * 4);
    for (uint32_t row = 0; row < rows; ++row)
        for (uint32_t step = 0; step < columns * layer.repeat; ++step) {
            // step runs over the columns of all copies: copy picks the repetition and column picks
            // the cell within it.
            const uint32_t copy = step / columns, column = step % columns;
            bool visible = false;
            for (uint32_t ty = 0; ty < kTileSize; ++ty)
                for (uint32_t tx = 0; tx < kTileSize; ++tx) {
                    // Pixels past the image are transparent; the border
                    // repeats the image's own edge.
                    int64_t ix = int64_t(column) * inner + tx - half;
                    // Where copies meet, the border comes from the neighbour.
                    if (ix < 0 && copy > 0)
                        ix += layer.width;
                    else if (ix >= int64_t(layer.width) && copy + 1 < layer.repeat)
                        ix -= layer.width;
                    const int64_t iy = int64_t(row) * inner + ty - half;
                    uint8_t* p = &rgba[(size_t(ty) * kTileSize + tx) * 4];
                    // Only pixels inside the cell can be cleared; a border pixel past the image is
                    // clamped instead. A negative coordinate can only occur in the border, since
                    // tx and ty are at least half inside the cell.
                    const bool insideInner = tx >= half && ty >= half && tx < half + inner && ty < half + inner;
                    if ((ix >= int64_t(layer.width) || iy >= int64_t(layer.height)) && insideInner) {
                        std::memset(p, 0, 4);
                        continue;
                    }
                    const int64_t cx = std::clamp<int64_t>(ix, 0, layer.width - 1);
                    const int64_t cy = std::clamp<int64_t>(iy, 0, layer.height - 1);
                    std::memcpy(p, &layer.rgba[(size_t(cy) * layer.width + size_t(cx)) * 4], 4);
                    // A tile counts only if its cell, not its border, has a pixel that is not
                    // fully transparent. A fully transparent tile is dropped and gets no record
                    // and no stream data.
                    if (insideInner && p[3] != 0)
                        visible = true;
                }
            if (!visible)
                continue;
            TilePixels tile;
            tile.format = format;
            // x and y are the lower-left corner of the tile's cell in world units. Example: a
            // height of 130 and an inner of 60 put row 0 at layer.y + 70 pixels and row 2 at
            // layer.y - 50 pixels, because the last row hangs below the image.
            tile.x = layer.x + float(uint64_t(copy) * layer.width + uint64_t(column) * inner) * kPixelToWorld;
            // Image rows run down, world y up: row 0 is the top of the image.
            tile.y = layer.y + float(layer.height) * kPixelToWorld - float((row + 1) * inner) * kPixelToWorld;
            if (!bvtex::EncodeImage(rgba.data(), kTileSize, kTileSize,
                                    format == 4 ? bvtex::kFormatDXT1 : bvtex::kFormatDXT5, tile.blocks, error))
                return false;
            tiles.push_back(std::move(tile));
        }
    return true;
}

// Cuts every layer into per-groove tile lists first, then builds one tree per groove that has
// tiles, in groove index order because the map is ordered. A groove with no visible tile gets no
// tree, so a tree's position need not equal its groove index; each tile record carries that index.
bool BuildGrooveFiles(const SetHeader& header, const std::vector<Groove>& grooves, const std::vector<Layer>& layers,
                      Output& out, std::string* error, uint32_t maxTilesPerLeaf)
{
    if (grooves.empty())
        return Fail(error, "a groove set needs at least one groove");
    // A limit of 0 would make no leaf before depth 24, so it is raised to 1.
    if (maxTilesPerLeaf == 0)
        maxTilesPerLeaf = 1;
    std::map<uint32_t, std::vector<TilePixels>> byGroove;
    for (const Layer& layer : layers) {
        if (layer.groove >= grooves.size())
            return Fail(error, "an image names a groove that does not exist");
        // A layer format of 0 means the groove's own format.
        const uint32_t format = layer.format ? layer.format : grooves[layer.groove].format;
        if (!CutLayer(layer, format, header.border, byGroove[layer.groove], error))
            return false;
    }
    // out is reset only after every layer is cut, so a failure while cutting leaves it as the
    // caller passed it.
    out = Output();
    out.grooveSet = WriteGrooveSet(header, grooves);
    std::vector<TreeRecord> trees;
    const float innerWorld = float(kTileSize - header.border) * kPixelToWorld;
    for (auto& entry : byGroove) {
        std::vector<TilePixels>& tiles = entry.second;
        if (tiles.empty())
            continue;
        const Groove& groove = grooves[entry.first];
        TreeRecord tree;
        tree.depth = groove.depth;
        tree.parallaxX = groove.parallaxX;
        tree.parallaxY = groove.parallaxY;
        // The box starts at the first tile and grows to cover every tile's cell: the minima come
        // from the corners and the maxima from each corner plus the cell's world width.
        tree.minX = tree.maxX = tiles[0].x;
        tree.minY = tree.maxY = tiles[0].y;
        std::vector<TilePixels*> pointers;
        for (TilePixels& tile : tiles) {
            tree.minX = std::min(tree.minX, tile.x);
            tree.minY = std::min(tree.minY, tile.y);
            tree.maxX = std::max(tree.maxX, tile.x + innerWorld);
            tree.maxY = std::max(tree.maxY, tile.y + innerWorld);
            // These pointers stay valid because this tiles vector is not resized after this point.
            pointers.push_back(&tile);
        }
        TreeBuilder builder(tree, out.tileStream, maxTilesPerLeaf, entry.first, groove.format);
        if (!builder.Build(pointers, error))
            return false;
        trees.push_back(std::move(tree));
    }
    // The engine builds such a set (reporting it), but the level would have
    // no art at all: a description that cuts no tile is a mistake.
    if (trees.empty())
        return Fail(error, "no image has a visible tile: the tile tree file would hold no trees");
    out.tileTree = WriteTileTrees(trees);
    return true;
}

namespace {

// Leaves format unchanged when the name is not recognised.
bool ParseFormatName(const std::string& text, uint32_t& format)
{
    if (text == "dxt1")
        format = 4;
    else if (text == "dxt5")
        format = 5;
    else
        return false;
    return true;
}

}  // namespace

// Reads the description line by line. Options on a line may come in any order and may repeat, with
// the last one winning. Image paths are relative to the description's folder: "levels/a.txt"
// naming "stone.png" loads "levels/stone.png".
bool BuildFromDescription(const std::string& path, Output& out, std::string* error)
{
    std::ifstream in(path);
    if (!in)
        return Fail(error, "cannot open " + path);
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    SetHeader header;
    uint32_t leaf = 16;
    std::vector<Groove> grooves;
    std::vector<Layer> layers;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Every message begins with the path and line number, as in "a.txt:3: ".
        const std::string where = path + ":" + std::to_string(number) + ": ";
        std::istringstream words(line);
        std::string keyword;
        // A line with no words, or whose first word starts with '#', is skipped.
        if (!(words >> keyword) || keyword[0] == '#')
            continue;
        if (keyword == "angle") {
            if (!(words >> header.viewAngle))
                return Fail(error, where + "angle RADIANS");
        } else if (keyword == "page") {
            if (!(words >> header.pageSize) || header.pageSize % kTileSize)
                return Fail(error, where + "page PIXELS (a multiple of 64)");
            // The number of tiles per row follows from the page size: a page three tiles wide
            // gives 3.
            header.tilesPerRow = header.pageSize / kTileSize;
        } else if (keyword == "leaf") {
            if (!(words >> leaf) || leaf == 0 || leaf > kMaxTilesPerLeaf)
                return Fail(error, where + "leaf TILES (1 to " + std::to_string(kMaxTilesPerLeaf) + ")");
        } else if (keyword == "border") {
            if (!(words >> header.border))
                return Fail(error, where + "border PIXELS");
        } else if (keyword == "groove") {
            Groove g;
            if (!(words >> g.name) || g.name.size() >= 32)
                return Fail(error, where + "groove NAME (at most 31 characters) ...");
            std::string key;
            while (words >> key) {
                std::string format;
                bool ok = true;
                if (key == "depth")
                    ok = bool(words >> g.depth);
                else if (key == "parallax")
                    ok = bool(words >> g.parallaxX >> g.parallaxY);
                else if (key == "refraction")
                    ok = bool(words >> g.refraction);
                else if (key == "format")
                    ok = bool(words >> format) && ParseFormatName(format, g.format);
                else
                    ok = false;
                if (!ok)
                    return Fail(error, where + "groove NAME [depth D] [parallax X Y] [refraction R] [format dxt1|dxt5]");
            }
            grooves.push_back(g);
        } else if (keyword == "image") {
            std::string grooveName, file, key;
            Layer layer;
            if (!(words >> grooveName >> file))
                return Fail(error, where + "image GROOVE FILE.png [at X Y] [format dxt1|dxt5] [repeat N]");
            // A groove must be declared on an earlier line; with duplicate names, the first one
            // declared is chosen.
            auto found = std::find_if(grooves.begin(), grooves.end(),
                                      [&](const Groove& g) { return g.name == grooveName; });
            if (found == grooves.end())
                return Fail(error, where + "unknown groove " + grooveName);
            layer.groove = static_cast<uint32_t>(found - grooves.begin());
            while (words >> key) {
                std::string format;
                bool ok = true;
                if (key == "at")
                    ok = bool(words >> layer.x >> layer.y);
                else if (key == "repeat")
                    ok = bool(words >> layer.repeat) && layer.repeat >= 1 && layer.repeat <= kMaxRepeat;
                else if (key == "format")
                    ok = bool(words >> format) && ParseFormatName(format, layer.format);
                else
                    ok = false;
                if (!ok)
                    return Fail(error, where + "image GROOVE FILE.png [at X Y] [format dxt1|dxt5] [repeat N]");
            }
            // Each image is loaded as soon as its line is read, so a file that cannot be loaded
            // stops the parse at that line.
            if (!bvtex::LoadPng(folder + file, layer.rgba, layer.width, layer.height, error))
                return false;
            layers.push_back(std::move(layer));
        } else {
            return Fail(error, where + "unknown keyword " + keyword);
        }
    }
    // Only CutLayer checks the border, so a bad border is reported only when at least one image is
    // given.
    return BuildGrooveFiles(header, grooves, layers, out, error, leaf);
}

}  // namespace bvgroove
