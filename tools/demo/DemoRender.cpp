#include "tools/demo/DemoRender.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/uidata/PixelText.h"

namespace {

constexpr double kFar = std::numeric_limits<double>::infinity();
constexpr double kEpsilon = 1e-9;

struct Rgb {
    double r = 0, g = 0, b = 0;
};

Rgb operator*(Rgb c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}
Rgb Mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

CDemoVec Add(CDemoVec a, CDemoVec b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
CDemoVec Scale(CDemoVec a, double k) {
    return {a.x * k, a.y * k, a.z * k};
}
double Dot(CDemoVec a, CDemoVec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
CDemoVec Normalised(CDemoVec a) {
    const double length = std::sqrt(Dot(a, a));
    return length > 0 ? Scale(a, 1.0 / length) : a;
}
double Axis(const CDemoVec& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// A small integer hash for per-tile and per-block variation.
double Hash(int a, int b) {
    std::uint32_t h = static_cast<std::uint32_t>(a) * 374761393u + static_cast<std::uint32_t>(b) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFF) / 65535.0;
}

// Distance from t to the nearest multiple of `step`.
double ToLine(double t, double step) {
    const double f = t / step - std::floor(t / step);
    return std::min(f, 1.0 - f) * step;
}

enum class EMaterial {
    Tiles,   // the hall's floor: square stone tiles with grout
    Plaster, // walls: plaster above a panelled wainscot
    Ceiling, // plain plaster
    Wood,    // beams and frames: grain along the longest side
    Door,    // vertical planks with two iron bands and a keyhole
    Iron,    // brackets
    Stone,   // the tower: courses of blocks
    Slabs,   // the tower's floor
    Dark,    // a doorway or passage into darkness
    Bronze,  // the bell
    Panel,   // the puzzle room's pictures: a colour of their own in a gilt frame
};

struct Box {
    CDemoVec lo, hi;
    EMaterial material;
};

// A hole in one of the room's walls (axis and side of the wall), a rectangle in the wall's other two
// coordinates (in axis order): what is seen through it is the outside, or darkness.
struct Opening {
    int axis;
    bool high;
    double a0, a1, b0, b1;
    bool dark;
};

struct Geometry {
    bool hasRoom = false;
    CDemoVec roomLo, roomHi;
    std::vector<Opening> openings;
    std::vector<Box> boxes;
    // The bell: a sphere cut at its mouth.
    bool hasBell = false;
    CDemoVec bellCentre;
    double bellRadius = 0;
    // The ground, seen beyond the openings and from the tower, lies this far below the eye's floor.
    double groundY = -40;
    // Pictures on the room's walls (the puzzle room), as rectangles on its faces, and the name
    // written across the top of each.
    std::vector<Box> panels;
    std::vector<std::string> panelLabels;
    // A box turned about a vertical axis (the hall's open door): the box as it stands unturned, the
    // axis's point in the x-z plane, and the angle it is turned by, anticlockwise seen from above.
    bool hasLeaf = false;
    Box leaf;
    double hingeX = 0, hingeZ = 0;
    double leafCos = 1, leafSin = 0;
};

void AddBox(Geometry& g, CDemoVec lo, CDemoVec hi, EMaterial m) {
    g.boxes.push_back({lo, hi, m});
}

constexpr double kFloor = -1.6;

// The open door's swing, away from the hall into the stairwell.
constexpr double kDoorSwingDegrees = 75.0;
// The stairwell's shade on the open door.
constexpr double kStairShade = 0.55;

Geometry HallGeometry(bool doorOpen) {
    Geometry g;
    g.hasRoom = true;
    g.roomLo = {-5, kFloor, -6};
    g.roomHi = {5, 2.4, 6};
    g.groundY = kFloor - 0.5;
    // The door in the north wall, in its frame, and the torch's bracket beside it. Open, the doorway
    // leads into the dark of the stair, and the door stands turned into it on its left edge, seen
    // through the doorway only (turned into the hall, it would come so near the step before it
    // that the front face could not hold it).
    const Box door{{-1.0, kFloor, 5.94}, {1.0, 1.0, 6.0}, EMaterial::Door};
    if (doorOpen) {
        const double angle = -kDoorSwingDegrees * 3.14159265358979 / 180.0;
        g.hasLeaf = true;
        g.leaf = {{door.lo.x, door.lo.y, 6.0}, {door.hi.x, door.hi.y, 6.06}, EMaterial::Door};
        g.hingeX = door.lo.x;
        g.hingeZ = 6.0;
        g.leafCos = std::cos(angle);
        g.leafSin = std::sin(angle);
        g.openings.push_back({2, true, door.lo.x, door.hi.x, door.lo.y, door.hi.y, true});
    } else {
        g.boxes.push_back(door);
    }
    AddBox(g, {-1.3, kFloor, 5.78}, {-1.0, 1.3, 6.0}, EMaterial::Wood);
    AddBox(g, {1.0, kFloor, 5.78}, {1.3, 1.3, 6.0}, EMaterial::Wood);
    AddBox(g, {-1.3, 1.0, 5.78}, {1.3, 1.3, 6.0}, EMaterial::Wood);
    AddBox(g, {1.85, 0.15, 5.86}, {1.95, 0.5, 6.0}, EMaterial::Iron);
    // Windows east and west: a sill, a lintel, jambs, a mullion and a transom.
    for (int side = 0; side < 2; ++side) {
        const double wall = side == 0 ? 5.0 : -5.0;
        const double in = side == 0 ? 4.8 : -4.8;
        const double mid = side == 0 ? 4.92 : -4.92;
        auto x0 = [&](double a, double b) { return std::min(a, b); };
        auto x1 = [&](double a, double b) { return std::max(a, b); };
        g.openings.push_back({0, side == 0, -0.2, 1.8, -1.5, 1.5, false});
        AddBox(g, {x0(in, wall), -0.36, -1.7}, {x1(in, wall), -0.2, 1.7}, EMaterial::Wood);
        AddBox(g, {x0(in, wall), 1.8, -1.7}, {x1(in, wall), 1.96, 1.7}, EMaterial::Wood);
        AddBox(g, {x0(in, wall), -0.2, -1.7}, {x1(in, wall), 1.8, -1.5}, EMaterial::Wood);
        AddBox(g, {x0(in, wall), -0.2, 1.5}, {x1(in, wall), 1.8, 1.7}, EMaterial::Wood);
        AddBox(g, {x0(mid, wall), -0.2, -0.05}, {x1(mid, wall), 1.8, 0.05}, EMaterial::Wood);
        AddBox(g, {x0(mid, wall), 0.95, -1.5}, {x1(mid, wall), 1.05, 1.5}, EMaterial::Wood);
    }
    // The archway south, toward the puzzle room.
    g.openings.push_back({2, false, kFloor, 1.4, -1.2, 1.2, true});
    AddBox(g, {-1.5, kFloor, -6.0}, {-1.2, 1.4, -5.8}, EMaterial::Wood);
    AddBox(g, {1.2, kFloor, -6.0}, {1.5, 1.4, -5.8}, EMaterial::Wood);
    AddBox(g, {-1.5, 1.4, -6.0}, {1.5, 1.7, -5.8}, EMaterial::Wood);
    // Beams across the ceiling.
    for (double z : {-4.5, -1.5, 1.5, 4.5})
        AddBox(g, {-5, 2.05, z - 0.16}, {5, 2.4, z + 0.16}, EMaterial::Wood);
    return g;
}

Geometry TowerGeometry() {
    Geometry g;
    g.groundY = -40;
    // The platform, its parapet and merlons.
    AddBox(g, {-4.4, kFloor - 1.0, -4.4}, {4.4, kFloor, 4.4}, EMaterial::Slabs);
    const double top = kFloor + 1.0;
    AddBox(g, {-4.4, kFloor, 4.0}, {4.4, top, 4.4}, EMaterial::Stone);
    AddBox(g, {-4.4, kFloor, -4.4}, {4.4, top, -4.0}, EMaterial::Stone);
    AddBox(g, {4.0, kFloor, -4.0}, {4.4, top, 4.0}, EMaterial::Stone);
    AddBox(g, {-4.4, kFloor, -4.0}, {-4.0, top, 4.0}, EMaterial::Stone);
    for (int i = 0; i < 6; ++i) {
        const double a = -4.4 + i * 1.6;
        AddBox(g, {a, top, 4.0}, {a + 0.8, top + 0.6, 4.4}, EMaterial::Stone);
        AddBox(g, {a, top, -4.4}, {a + 0.8, top + 0.6, -4.0}, EMaterial::Stone);
        AddBox(g, {4.0, top, a}, {4.4, top + 0.6, a + 0.8}, EMaterial::Stone);
        AddBox(g, {-4.4, top, a}, {-4.0, top + 0.6, a + 0.8}, EMaterial::Stone);
    }
    // The stair turret to the south, its doorway facing north.
    AddBox(g, {-1.2, kFloor, -4.0}, {1.2, 1.2, -2.4}, EMaterial::Stone);
    AddBox(g, {-1.35, 1.2, -4.1}, {1.35, 1.4, -2.3}, EMaterial::Wood);
    AddBox(g, {-0.5, kFloor, -2.42}, {0.5, 0.4, -2.38}, EMaterial::Dark);
    // The bell's frame to the north: two posts and a beam, the bell hanging from it.
    AddBox(g, {-1.7, kFloor, 1.35}, {-1.4, 1.5, 1.65}, EMaterial::Wood);
    AddBox(g, {1.4, kFloor, 1.35}, {1.7, 1.5, 1.65}, EMaterial::Wood);
    AddBox(g, {-1.9, 1.5, 1.33}, {1.9, 1.8, 1.67}, EMaterial::Wood);
    AddBox(g, {-0.04, 0.5, 1.46}, {0.04, 1.5, 1.54}, EMaterial::Iron);
    g.hasBell = true;
    g.bellCentre = {0, 0.1, 1.5};
    g.bellRadius = 0.5;
    return g;
}

// The puzzle room: a plain chamber whose walls carry a picture where each puzzle's zone lies, and one
// on the floor for the way back to the hall. The zones are rectangles on the planes 10 away from the
// eye; the room's walls are 5 away, so each picture is its zone halved.
Geometry RoomGeometry() {
    Geometry g;
    g.hasRoom = true;
    g.roomLo = {-5, -5, -5};
    g.roomHi = {5, 5, 5};
    struct Zone {
        double x0, y0, z0, x1, y1, z1;
        const char* label;
    };
    // The puzzle room's zones (demo/levels/Puzzles.txt), each as its two opposite corners, and what
    // its picture says it starts.
    const Zone zones[] = {
        {-6, -6, 10, 6, 6, 10, "HORSE HARNESS"},    {10, -6, -6, 10, 6, -1, "WATER JETS"},
        {10, -6, 1, 10, 6, 6, "CODE WHEELS"},       {-10, -6, 1, -10, 6, 6, "SCROLL"},
        {-10, -6, -6, -10, 6, -1, "CREDITS"},       {-6, -6, -10, -1, 6, -10, "MESSAGE POT"},
        {1, -6, -10, 6, 6, -10, "PORTRAIT"},        {-9, 10, 3, -3, 10, 9, "CARD GAME"},
        {-2, 10, 3, 2, 10, 9, "ORANGERY"},          {3, 10, 3, 9, 10, 9, "SPINNING TOPS"},
        {1, -10, -6, 6, -10, -1, "DRESSING"},       {1, -10, 1, 6, -10, 6, "BALL GAME"},
        {-6, -10, 1, -1, -10, 6, "GARDEN WALK"},    {-2, 10, -9, 2, 10, -3, "SUCCESSION"},
        {-9, 10, -9, -3, 10, -3, "KING'S BEDROOM"}, {3, 10, -9, 9, 10, -3, "TORN PAPERS"},
        {-6, -10, -6, -1, -10, -1, "TO THE HALL"},
    };
    for (const Zone& z : zones) {
        g.panels.push_back(
            {{z.x0 / 2, z.y0 / 2, z.z0 / 2}, {z.x1 / 2, z.y1 / 2, z.z1 / 2}, EMaterial::Panel});
        g.panelLabels.push_back(z.label);
    }
    return g;
}

Rgb WoodColour(const CDemoVec& p, int longAxis) {
    // Grain runs along the long axis: stripes across the other two.
    const double across = longAxis == 0   ? p.y * 3 + p.z * 5
                          : longAxis == 1 ? p.x * 5 + p.z * 3
                                          : p.x * 5 + p.y * 3;
    const double grain = 0.5 + 0.5 * std::sin(across * 9.0 + 2.0 * std::sin(Axis(p, longAxis) * 1.3));
    return Mix(Rgb{84, 54, 32}, Rgb{112, 74, 44}, grain);
}

Rgb Shade(EMaterial m, const CDemoVec& p, int axis, const Box* box, int panel) {
    switch (m) {
    case EMaterial::Tiles: {
        const int tx = static_cast<int>(std::floor(p.x)), tz = static_cast<int>(std::floor(p.z));
        Rgb c = ((tx + tz) & 1) ? Rgb{158, 138, 110} : Rgb{104, 90, 76};
        c = c * (0.94 + 0.12 * Hash(tx, tz));
        if (std::min(ToLine(p.x, 1.0), ToLine(p.z, 1.0)) < 0.025)
            c = Rgb{62, 54, 46};
        return c;
    }
    case EMaterial::Plaster: {
        if (p.y < -0.5) {
            if (p.y > -0.58)
                return Rgb{70, 46, 28};
            const double along = axis == 0 ? p.z : p.x;
            Rgb c = WoodColour(p, axis == 0 ? 2 : 0);
            if (ToLine(along, 0.6) < 0.02 || p.y < kFloor + 0.12)
                c = c * 0.6;
            return c;
        }
        const double mottle = 0.5 + 0.25 * std::sin(p.x * 2.1 + p.z * 1.7) * std::sin(p.y * 2.9);
        return Mix(Rgb{196, 180, 150}, Rgb{214, 200, 170}, mottle);
    }
    case EMaterial::Ceiling:
        return Rgb{186, 176, 156};
    case EMaterial::Wood: {
        int longAxis = 0;
        if (box) {
            const double size[3] = {box->hi.x - box->lo.x, box->hi.y - box->lo.y, box->hi.z - box->lo.z};
            longAxis = static_cast<int>(std::max_element(size, size + 3) - size);
        }
        return WoodColour(p, longAxis);
    }
    case EMaterial::Door: {
        const double plank = p.x + 1.0;
        Rgb c = Mix(Rgb{118, 76, 40}, Rgb{134, 88, 48}, Hash(static_cast<int>(plank / 0.25), 7));
        c = c * (0.92 + 0.08 * std::sin(p.y * 23.0 + plank * 40.0));
        if (ToLine(plank, 0.25) < 0.012)
            c = Rgb{50, 32, 18};
        if (std::fabs(p.y + 1.0) < 0.05 || std::fabs(p.y - 0.5) < 0.05)
            c = Rgb{46, 46, 50};
        if (std::fabs(p.x - 0.72) < 0.035 && std::fabs(p.y + 0.3) < 0.07)
            c = Rgb{10, 8, 6};
        return c;
    }
    case EMaterial::Iron:
        return Rgb{52, 52, 58};
    case EMaterial::Stone: {
        const double course = 0.25;
        const int row = static_cast<int>(std::floor(p.y / course));
        const double along = (axis == 0 ? p.z : p.x) + (row & 1) * 0.2;
        const int block = static_cast<int>(std::floor(along / 0.4));
        Rgb c = Rgb{158, 152, 140} * (0.9 + 0.16 * Hash(block, row));
        if (axis == 1)
            c = Rgb{150, 145, 134} * (0.9 + 0.12 * Hash(static_cast<int>(std::floor(p.x / 0.4)),
                                                        static_cast<int>(std::floor(p.z / 0.4))));
        else if (ToLine(p.y, course) < 0.012 || ToLine(along, 0.4) < 0.012)
            c = Rgb{96, 92, 84};
        return c;
    }
    case EMaterial::Slabs: {
        const int tx = static_cast<int>(std::floor(p.x / 1.1)), tz = static_cast<int>(std::floor(p.z / 1.1));
        Rgb c = Rgb{138, 134, 124} * (0.88 + 0.18 * Hash(tx + 31, tz));
        if (std::min(ToLine(p.x, 1.1), ToLine(p.z, 1.1)) < 0.02)
            c = Rgb{84, 80, 74};
        return c;
    }
    case EMaterial::Dark:
        return Rgb{22, 18, 16};
    case EMaterial::Bronze:
        return Rgb{168, 120, 52};
    case EMaterial::Panel: {
        static const Rgb colours[] = {{170, 60, 50},  {60, 120, 170}, {70, 140, 80},  {190, 150, 60},
                                      {120, 70, 150}, {60, 150, 150}, {180, 100, 60}, {100, 100, 110}};
        const Box& b = *box;
        const double a = axis == 0 ? p.z : p.x;
        const double c = axis == 1 ? p.z : p.y;
        const double a0 = axis == 0 ? std::min(b.lo.z, b.hi.z) : std::min(b.lo.x, b.hi.x);
        const double a1 = axis == 0 ? std::max(b.lo.z, b.hi.z) : std::max(b.lo.x, b.hi.x);
        const double c0 = axis == 1 ? std::min(b.lo.z, b.hi.z) : std::min(b.lo.y, b.hi.y);
        const double c1 = axis == 1 ? std::max(b.lo.z, b.hi.z) : std::max(b.lo.y, b.hi.y);
        const double edge = std::min({a - a0, a1 - a, c - c0, c1 - c});
        if (edge < 0.12)
            return Mix(Rgb{150, 118, 40}, Rgb{220, 186, 90}, edge / 0.12);
        Rgb colour = colours[panel % 8];
        return colour * (0.85 + 0.15 * std::sin(a * 4.0) * std::sin(c * 4.0));
    }
    }
    return {};
}

// Sunlight from the south-east, high; each face of a box or wall lit by its normal.
double Light(const CDemoVec& normal) {
    const CDemoVec sun = Normalised({0.45, 0.75, -0.5});
    return 0.62 + 0.38 * std::max(0.0, Dot(normal, sun));
}

Rgb Outside(const CDemoVec& eye, const CDemoVec& d, double groundY) {
    const Rgb horizon{214, 224, 232};
    if (d.y >= 0) {
        const double up = d.y / std::sqrt(Dot(d, d));
        Rgb sky = Mix(horizon, Rgb{86, 136, 206}, std::pow(up, 0.6));
        // A few soft clouds on a plane far above.
        if (up > 0.02) {
            const double t = 300.0 / d.y;
            const double cx = (eye.x + d.x * t) / 180.0, cz = (eye.z + d.z * t) / 180.0;
            const double cloud =
                std::sin(cx * 1.7) * std::sin(cz * 1.3) + 0.5 * std::sin(cx * 4.1 + cz * 2.3);
            if (cloud > 0.55)
                sky =
                    Mix(sky, Rgb{244, 244, 246}, std::min(1.0, (cloud - 0.55) * 2.5) * std::min(1.0, up * 6));
        }
        return sky;
    }
    const double t = (groundY - eye.y) / d.y;
    const double gx = eye.x + d.x * t, gz = eye.z + d.z * t;
    const int fx = static_cast<int>(std::floor(gx / 24.0)), fz = static_cast<int>(std::floor(gz / 18.0));
    const double h = Hash(fx, fz);
    Rgb field = h < 0.4    ? Rgb{92, 128, 60}
                : h < 0.7  ? Rgb{150, 140, 78}
                : h < 0.85 ? Rgb{70, 104, 52}
                           : Rgb{126, 98, 66};
    if (ToLine(gx, 24.0) < 0.4 || ToLine(gz, 18.0) < 0.4)
        field = Rgb{70, 84, 48};
    const double distance = t * std::sqrt(Dot(d, d));
    return Mix(field, horizon, 1.0 - std::exp(-distance / 700.0));
}

struct Hit {
    double t = kFar;
    EMaterial material = EMaterial::Dark;
    CDemoVec normal;
    int axis = 0;
    const Box* box = nullptr;
    int panel = -1;
    // On a turned box: the point in the box's own unturned place, which its surface is shaded by.
    bool turned = false;
    CDemoVec unturned;
};

void HitBox(const Box& b, const CDemoVec& o, const CDemoVec& d, Hit& best) {
    double t0 = 0, t1 = best.t;
    int axis = -1;
    for (int a = 0; a < 3; ++a) {
        const double oa = Axis(o, a), da = Axis(d, a), lo = Axis(b.lo, a), hi = Axis(b.hi, a);
        if (std::fabs(da) < kEpsilon) {
            if (oa < lo || oa > hi)
                return;
            continue;
        }
        double near = (lo - oa) / da, far = (hi - oa) / da;
        if (near > far)
            std::swap(near, far);
        if (near > t0) {
            t0 = near;
            axis = a;
        }
        t1 = std::min(t1, far);
        if (t0 > t1)
            return;
    }
    if (axis < 0 || t0 >= best.t)
        return;
    best.t = t0;
    best.material = b.material;
    best.axis = axis;
    best.box = &b;
    const double s = Axis(d, axis) > 0 ? -1.0 : 1.0;
    best.normal = {axis == 0 ? s : 0, axis == 1 ? s : 0, axis == 2 ? s : 0};
}

// What a ray meets first: a box, the bell or a wall of the room (`hit`), a passage beyond a dark
// opening, or nothing (the outside).
struct Probe {
    Hit hit;
    bool passage = false;
    double passageY = 0;
};

// The turned box: the ray turned back about the axis meets the box where it stands unturned.
void HitLeaf(const Geometry& g, const CDemoVec& eye, const CDemoVec& d, Hit& best) {
    const double c = g.leafCos, s = g.leafSin;
    const double rx = eye.x - g.hingeX, rz = eye.z - g.hingeZ;
    const CDemoVec o{g.hingeX + rx * c - rz * s, eye.y, g.hingeZ + rz * c + rx * s};
    const CDemoVec dl{d.x * c - d.z * s, d.y, d.z * c + d.x * s};
    Hit local;
    local.t = best.t;
    HitBox(g.leaf, o, dl, local);
    if (!local.box)
        return;
    best = local;
    best.normal = {local.normal.x * c + local.normal.z * s, local.normal.y,
                   local.normal.z * c - local.normal.x * s};
    best.turned = true;
    best.unturned = Add(o, Scale(dl, local.t));
}

Probe FindHit(const Geometry& g, const CDemoVec& eye, const CDemoVec& d) {
    Hit hit;
    for (const Box& b : g.boxes)
        HitBox(b, eye, d, hit);
    if (g.hasLeaf)
        HitLeaf(g, eye, d, hit);
    if (g.hasBell) {
        const CDemoVec oc = Add(eye, Scale(g.bellCentre, -1));
        const double a = Dot(d, d), b = Dot(oc, d), c = Dot(oc, oc) - g.bellRadius * g.bellRadius;
        const double disc = b * b - a * c;
        if (disc > 0) {
            const double t = (-b - std::sqrt(disc)) / a;
            const CDemoVec p = Add(eye, Scale(d, t));
            // The bell's mouth: the sphere cut a little below its middle.
            if (t > 0 && t < hit.t && p.y > g.bellCentre.y - g.bellRadius * 0.35) {
                hit.t = t;
                hit.material = EMaterial::Bronze;
                hit.normal = Normalised(Add(p, Scale(g.bellCentre, -1)));
                hit.box = nullptr;
            }
        }
    }
    if (g.hasRoom) {
        // The wall the ray leaves the room by.
        double t = kFar;
        int axis = 0;
        for (int a = 0; a < 3; ++a) {
            const double da = Axis(d, a);
            if (std::fabs(da) < kEpsilon)
                continue;
            const double bound = da > 0 ? Axis(g.roomHi, a) : Axis(g.roomLo, a);
            const double ta = (bound - Axis(eye, a)) / da;
            if (ta < t) {
                t = ta;
                axis = a;
            }
        }
        if (t < hit.t) {
            const CDemoVec p = Add(eye, Scale(d, t));
            const bool high = Axis(d, axis) > 0;
            const int ia = axis == 0 ? 1 : 0, ib = axis == 2 ? 1 : 2;
            const Opening* through = nullptr;
            for (const Opening& o : g.openings)
                if (o.axis == axis && o.high == high && Axis(p, ia) >= o.a0 && Axis(p, ia) <= o.a1 &&
                    Axis(p, ib) >= o.b0 && Axis(p, ib) <= o.b1)
                    through = &o;
            // Through a dark opening: what stands beyond it (the open door), else the dark.
            if (through && through->dark)
                return hit.t < kFar ? Probe{hit, false, 0} : Probe{hit, true, p.y};
            if (!through) {
                hit.t = t;
                hit.axis = axis;
                hit.box = nullptr;
                const double s = high ? -1.0 : 1.0;
                hit.normal = {axis == 0 ? s : 0, axis == 1 ? s : 0, axis == 2 ? s : 0};
                hit.material =
                    axis == 1 ? (high ? EMaterial::Ceiling : EMaterial::Tiles) : EMaterial::Plaster;
                for (std::size_t i = 0; i < g.panels.size(); ++i) {
                    const Box& panel = g.panels[i];
                    auto inside = [&](int k) {
                        const double lo = std::min(Axis(panel.lo, k), Axis(panel.hi, k));
                        const double hi = std::max(Axis(panel.lo, k), Axis(panel.hi, k));
                        return k == axis ? std::fabs(Axis(p, k) - lo) < 1e-6
                                         : Axis(p, k) >= lo && Axis(p, k) <= hi;
                    };
                    if (inside(0) && inside(1) && inside(2)) {
                        hit.material = EMaterial::Panel;
                        hit.box = &panel;
                        hit.panel = static_cast<int>(i);
                    }
                }
                if (!g.panels.empty() && hit.material != EMaterial::Panel)
                    hit.material = EMaterial::Ceiling;
            }
        }
    }
    return {hit, false, 0};
}

Rgb Trace(const Geometry& g, const CDemoVec& eye, const CDemoVec& d) {
    const Probe probe = FindHit(g, eye, d);
    if (probe.passage) {
        // A passage: darker the higher it is looked into.
        const double depth = std::clamp((probe.passageY - kFloor) / 3.0, 0.0, 1.0);
        return Mix(Rgb{38, 30, 24}, Rgb{14, 11, 9}, depth);
    }
    const Hit& hit = probe.hit;
    if (hit.t == kFar)
        return Outside(eye, d, g.groundY);
    const CDemoVec p = Add(eye, Scale(d, hit.t));
    Rgb c =
        Shade(hit.material, hit.turned ? hit.unturned : p, hit.axis, hit.box, hit.panel) * Light(hit.normal);
    if (hit.turned)
        c = c * kStairShade;
    if (hit.material == EMaterial::Bronze) {
        // A highlight on the bell's curve.
        const CDemoVec view = Normalised(Scale(d, -1));
        const double highlight =
            std::pow(std::max(0.0, Dot(hit.normal, Normalised(Add(view, {0.45, 0.75, -0.5})))), 24);
        c = Mix(c, Rgb{255, 236, 190}, highlight * 0.8);
    }
    if (g.hasRoom) {
        // Corners of the room a little darker, distance a little dimmer.
        double nearest = kFar;
        for (int a = 0; a < 3; ++a) {
            if (a == hit.axis && !hit.box)
                continue;
            nearest = std::min({nearest, Axis(p, a) - Axis(g.roomLo, a), Axis(g.roomHi, a) - Axis(p, a)});
        }
        c = c * (0.8 + 0.2 * std::clamp(nearest / 0.8, 0.0, 1.0));
    }
    return c * (1.0 / (1.0 + 0.012 * hit.t));
}

Geometry GeometryOf(const CDemoPlace& place) {
    if (place.geometry == "hall")
        return HallGeometry(place.doorOpen);
    if (place.geometry == "tower")
        return TowerGeometry();
    return RoomGeometry();
}

std::uint8_t Byte(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

constexpr std::uint8_t kGlyphs[6][7] = {
    {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E},
};

// The compass sign: a dark plaque with a light border in the face's top-left corner, the letter on it.
void DrawPlaque(std::vector<std::uint8_t>& rgb, int size, EDemoFace face) {
    const int cell = std::max(1, size / 160);
    const int margin = std::max(2, size / 64);
    const int border = std::max(1, cell / 2);
    const int width = 5 * cell + 4 * cell, height = 7 * cell + 4 * cell;
    const std::uint8_t* glyph = kGlyphs[static_cast<int>(face)];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int px = margin + x, py = margin + y;
            if (px >= size || py >= size)
                continue;
            std::uint8_t value = 40;
            if (x < border || y < border || x >= width - border || y >= height - border)
                value = 220;
            const int gx = (x - 2 * cell) / cell, gy = (y - 2 * cell) / cell;
            if (x >= 2 * cell && y >= 2 * cell && gx < 5 && gy < 7 && (glyph[gy] & (0x10 >> gx)))
                value = 240;
            std::uint8_t* out = &rgb[(static_cast<std::size_t>(py) * size + px) * 3];
            out[0] = out[1] = out[2] = value;
        }
}

// Where the direction meets the face's plane, as the face's (u, v), each -1 to 1 across it (the
// inverse of DemoFaceDirection); false when the direction does not look through that face.
bool FaceUV(EDemoFace face, const CDemoVec& d, double& u, double& v) {
    switch (face) {
    case EDemoFace::Front:
        if (d.z <= 0)
            return false;
        u = d.x / d.z, v = -d.y / d.z;
        break;
    case EDemoFace::Right:
        if (d.x <= 0)
            return false;
        u = -d.z / d.x, v = -d.y / d.x;
        break;
    case EDemoFace::Back:
        if (d.z >= 0)
            return false;
        u = d.x / d.z, v = d.y / d.z;
        break;
    case EDemoFace::Left:
        if (d.x >= 0)
            return false;
        u = -d.z / d.x, v = d.y / d.x;
        break;
    case EDemoFace::Top:
        if (d.y <= 0)
            return false;
        u = d.x / d.y, v = d.z / d.y;
        break;
    case EDemoFace::Bottom:
        if (d.y >= 0)
            return false;
        u = -d.x / d.y, v = d.z / d.y;
        break;
    }
    return std::fabs(u) <= 1.0 + 1e-9 && std::fabs(v) <= 1.0 + 1e-9;
}

// The names of the room's pictures that the face shows, each across the top of its picture (where a
// player facing a tall picture sees it above the bar) in the labels' font, white with a dark outline.
void DrawPanelLabels(std::vector<std::uint8_t>& rgb, int size, EDemoFace face, const Geometry& g,
                     const CDemoVec& eye) {
    std::vector<std::uint32_t> text;
    for (std::size_t i = 0; i < g.panels.size() && i < g.panelLabels.size(); ++i) {
        const Box& panel = g.panels[i];
        double x0 = size, y0 = size, x1 = -1, y1 = -1;
        bool onFace = true;
        for (int corner = 0; corner < 8 && onFace; ++corner) {
            const CDemoVec p{corner & 1 ? panel.hi.x : panel.lo.x, corner & 2 ? panel.hi.y : panel.lo.y,
                             corner & 4 ? panel.hi.z : panel.lo.z};
            double u = 0, v = 0;
            onFace = FaceUV(face, Add(p, Scale(eye, -1)), u, v);
            const double x = (u + 1.0) / 2.0 * size, y = (v + 1.0) / 2.0 * size;
            x0 = std::min(x0, x), x1 = std::max(x1, x);
            y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
        if (!onFace)
            continue;
        if (text.empty())
            text.assign(static_cast<std::size_t>(size) * size, 0u);
        const double w = x1 - x0, h = y1 - y0;
        DrawPixelTextInBox({size, size, &text}, g.panelLabels[i], static_cast<int>(x0 + w * 0.08),
                           static_cast<int>(y0 + h * 0.10), static_cast<int>(w * 0.84),
                           static_cast<int>(h * 0.16), 1, PixelTextStyle{});
    }
    for (std::size_t p = 0; p < text.size(); ++p)
        if (text[p] >> 24) {
            rgb[p * 3] = static_cast<std::uint8_t>(text[p] >> 16);
            rgb[p * 3 + 1] = static_cast<std::uint8_t>(text[p] >> 8);
            rgb[p * 3 + 2] = static_cast<std::uint8_t>(text[p]);
        }
}

} // namespace

std::optional<CDemoPlace> FindDemoPlace(const std::string& name) {
    if (name == "Hall")
        return CDemoPlace{name, "hall", {0, 0, -1.5}};
    if (name == "Door")
        return CDemoPlace{name, "hall", {0, 0, 3.4}};
    if (name == "Top")
        return CDemoPlace{name, "tower", {0, 0, -0.8}};
    if (name == "Lookout")
        return CDemoPlace{name, "tower", {3.1, 0, -0.4}};
    if (name == "Room")
        return CDemoPlace{name, "room", {0, 0, 0}};
    return std::nullopt;
}

std::vector<std::string> DemoPlaceNames() {
    return {"Hall", "Door", "Top", "Lookout", "Room"};
}

CDemoVec DemoFaceDirection(EDemoFace face, int size, double x, double y) {
    const double u = (x + 0.5) / size * 2.0 - 1.0;
    const double v = (y + 0.5) / size * 2.0 - 1.0;
    switch (face) {
    case EDemoFace::Front:
        return {u, -v, 1};
    case EDemoFace::Right:
        return {1, -v, -u};
    case EDemoFace::Back:
        return {-u, -v, -1};
    case EDemoFace::Left:
        return {-1, -v, u};
    case EDemoFace::Top:
        return {u, 1, v};
    case EDemoFace::Bottom:
        return {u, -1, -v};
    }
    return {};
}

std::array<std::uint8_t, 3> DemoRay(const CDemoPlace& place, CDemoVec direction) {
    const Geometry g = GeometryOf(place);
    const Rgb c = Trace(g, place.eye, direction);
    return {Byte(c.r), Byte(c.g), Byte(c.b)};
}

std::string DemoSurface(const CDemoPlace& place, CDemoVec direction) {
    static const char* const names[] = {"tiles", "plaster", "ceiling", "wood",   "door", "iron",
                                        "stone", "slabs",   "dark",    "bronze", "panel"};
    const Geometry g = GeometryOf(place);
    const Probe probe = FindHit(g, place.eye, direction);
    if (probe.passage)
        return "passage";
    if (probe.hit.t == kFar)
        return direction.y >= 0 ? "sky" : "ground";
    return names[static_cast<int>(probe.hit.material)];
}

std::string DemoPanelLabel(const CDemoPlace& place, CDemoVec direction) {
    const Geometry g = GeometryOf(place);
    const Probe probe = FindHit(g, place.eye, direction);
    if (probe.passage || probe.hit.material != EMaterial::Panel || probe.hit.panel < 0 ||
        static_cast<std::size_t>(probe.hit.panel) >= g.panelLabels.size())
        return "";
    return g.panelLabels[static_cast<std::size_t>(probe.hit.panel)];
}

std::vector<std::uint8_t> RenderDemoFace(const CDemoPlace& place, EDemoFace face, int size) {
    if (size < 16 || size > 4096)
        return {};
    const Geometry g = GeometryOf(place);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size) * size * 3);
    // Four rays a pixel on a rotated grid.
    static const double offsets[4][2] = {{-0.375, -0.125}, {0.125, -0.375}, {0.375, 0.125}, {-0.125, 0.375}};
    std::size_t i = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Rgb sum;
            for (const auto& o : offsets) {
                const Rgb c = Trace(g, place.eye, DemoFaceDirection(face, size, x + o[0], y + o[1]));
                sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
            }
            rgb[i++] = Byte(sum.r / 4);
            rgb[i++] = Byte(sum.g / 4);
            rgb[i++] = Byte(sum.b / 4);
        }
    DrawPanelLabels(rgb, size, face, g, place.eye);
    DrawPlaque(rgb, size, face);
    return rgb;
}

std::vector<std::uint8_t> RenderDemoView(const CDemoPlace& place, CDemoVec ahead, double fovDegrees,
                                         int width, int height) {
    if (width < 16 || width > 4096 || height < 16 || height > 4096 || !(fovDegrees >= 1.0) ||
        !(fovDegrees <= 150.0))
        return {};
    if (!std::isfinite(ahead.x) || !std::isfinite(ahead.y) || !std::isfinite(ahead.z))
        return {};
    // The camera's axes: forward, right (level) and up, with x east, y up, z north.
    const CDemoVec forward = Normalised(ahead);
    const double across = std::sqrt(forward.x * forward.x + forward.z * forward.z);
    if (!(across > 1e-6))
        return {};
    const CDemoVec right{forward.z / across, 0.0, -forward.x / across};
    const CDemoVec up{forward.y * right.z - forward.z * right.y, forward.z * right.x - forward.x * right.z,
                      forward.x * right.y - forward.y * right.x};
    const double halfWidth = std::tan(fovDegrees * 3.14159265358979 / 360.0);
    const double halfHeight = halfWidth * height / width;
    const Geometry g = GeometryOf(place);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    static const double offsets[4][2] = {{-0.375, -0.125}, {0.125, -0.375}, {0.375, 0.125}, {-0.125, 0.375}};
    std::size_t i = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgb sum;
            for (const auto& o : offsets) {
                const double u = ((x + 0.5 + o[0]) / width * 2.0 - 1.0) * halfWidth;
                const double v = (1.0 - (y + 0.5 + o[1]) / height * 2.0) * halfHeight;
                const CDemoVec d = Add(forward, Add(Scale(right, u), Scale(up, v)));
                const Rgb c = Trace(g, place.eye, d);
                sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
            }
            rgb[i++] = Byte(sum.r / 4);
            rgb[i++] = Byte(sum.g / 4);
            rgb[i++] = Byte(sum.b / 4);
        }
    return rgb;
}

CDemoFacePatch RenderDemoDoorOpen(const CDemoPlace& place, int size) {
    CDemoPlace open = place;
    open.doorOpen = true;
    const std::vector<std::uint8_t> shut = RenderDemoFace(place, EDemoFace::Front, size);
    const std::vector<std::uint8_t> opened = RenderDemoFace(open, EDemoFace::Front, size);
    CDemoFacePatch patch;
    if (shut.empty() || shut.size() != opened.size())
        return patch;
    auto differs = [&](int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * size + x) * 3;
        return shut[i] != opened[i] || shut[i + 1] != opened[i + 1] || shut[i + 2] != opened[i + 2];
    };
    int left = size, top = size, right = -1, bottom = -1;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (differs(x, y)) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (right < 0)
        return patch;
    patch.left = left;
    patch.top = top;
    patch.width = right - left + 1;
    patch.height = bottom - top + 1;
    patch.pixels.assign(static_cast<std::size_t>(patch.width) * patch.height, 0u);
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            if (!differs(x, y))
                continue;
            const std::size_t i = (static_cast<std::size_t>(y) * size + x) * 3;
            patch.pixels[static_cast<std::size_t>(y - top) * patch.width + (x - left)] =
                0xFF000000u | static_cast<std::uint32_t>(opened[i]) << 16 |
                static_cast<std::uint32_t>(opened[i + 1]) << 8 | opened[i + 2];
        }
    return patch;
}

std::vector<std::vector<std::uint32_t>> BuildFlameFrames(int frames, int width, int height) {
    std::vector<std::vector<std::uint32_t>> out;
    for (int f = 0; f < frames; ++f) {
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0u);
        const double phase = 2.0 * 3.14159265358979 * f / frames;
        for (int y = 0; y < height; ++y) {
            // 0 at the flame's tip, 1 at its base.
            const double down = static_cast<double>(y) / (height - 1);
            const double sway = 0.12 * std::sin(phase + down * 3.0) * (1.0 - down);
            const double half =
                0.45 * std::sqrt(down) * (1.0 - 0.3 * down) * (0.9 + 0.1 * std::sin(phase * 2 + down * 5));
            for (int x = 0; x < width; ++x) {
                const double across = (x + 0.5) / width - 0.5 - sway;
                if (std::fabs(across) > half || down < 0.05)
                    continue;
                const double core = 1.0 - std::fabs(across) / std::max(half, 1e-3);
                const double heat = std::clamp(core * 0.7 + down * 0.5, 0.0, 1.0);
                const std::uint32_t r = 255;
                const std::uint32_t g = static_cast<std::uint32_t>(90 + 160 * heat);
                const std::uint32_t b = static_cast<std::uint32_t>(20 + 150 * heat * heat * down);
                pixels[static_cast<std::size_t>(y) * width + x] = 0xFF000000u | r << 16 | g << 8 | b;
            }
        }
        out.push_back(std::move(pixels));
    }
    return out;
}
