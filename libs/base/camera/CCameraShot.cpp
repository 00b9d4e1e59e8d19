/*
 * Writes pictures of the engine camera's view while a simulation runs, either a single one or a
 * sequence. The constructor reads the pacing settings and lets PrepareFolder turn the file name
 * into a path, which RenderInit passes to the capture object. OdeFcn then decides at each flagged
 * call whether a picture is due and calls Take. Without a camera there is no capture object and
 * OdeFcn does nothing, though the folder has been prepared by then.
 */
#include "CCameraShot.h"

#include "CKvCamera.h"
#include "CTiledScreenShot.h"
#include "ParameterChecks.h"
#include "StringUtils.h"
#include "ThreadPool.h"
#include "TimeStamp.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

CCameraShot::CCameraShot(std::string name_, ISimObjectCreator* creator)
    : SimObject(std::move(name_)) {
    std::string fileParameter;
    creator->GetStringDefault("Filename", &fileParameter, "screenshot.png");
    // An empty "Path" is treated like a missing one, so PrepareFolder chooses the folder itself.
    pathGiven = creator->GetStringDefault("Path", &folder, "") && !folder.empty();
    fileName = fileParameter;
    creator->GetBoolDefault("Video", &video, false);
    creator->GetDoubleDefault("Stop", &stop, 65.0);
    creator->GetDoubleDefault("Start", &start, 0.0);
    std::string control;
    creator->GetStringDefault("FrameRateControl", &control, "FPS");
    if (control == "FPS") {
        mode = 0;
        creator->GetDoubleDefault("FrameRateValue", &frameRate, 30.0);
        // Tested before the division below; 30 frames per second give a period of about 0.0333 s.
        RequirePositive(*creator, "FrameRateValue", frameRate);
        framePeriod = 1.0 / frameRate;
        // A last picture far in the past makes the first frame due as soon as T reaches "Start",
        // not one period later.
        lastPicture.Set(-1e10);
    } else if (control == "SPF") {
        mode = 1;
        creator->GetIntDefault("FrameRateValue", &stepsPerFrame, 1);
        // A full counter makes the first step inside the time window take a picture.
        stepCounter = stepsPerFrame;
    } else {
        creator->RaiseParameterError("FrameRateControl",
                                     "Illegal value. Must be FPS (frames per sec) or SPF (steps "
                                     "per frame)");
    }
    creator->GetIntDefault("Refinement", &refinement, 1);
    // The joined picture holds Refinement^2 windows of pixels.
    const int most = static_cast<int>(CTiledScreenShot::kMaxRefinement);
    if (refinement < 1 || refinement > most)
        creator->RaiseParameterError("Refinement", "must be from 1 to " + IntToString(most) +
                                                       ", got " + IntToString(refinement));
    PrepareFolder(creator);
}

CCameraShot::~CCameraShot() = default;

void CCameraShot::PrepareFolder(ISimObjectCreator* creator) {
    const std::string stamp = FormatTimeStamp("%Y%m%d_%H_%M_%S", std::chrono::system_clock::now());
    if (!pathGiven)
        folder = "screenshots/" + stamp;
    // Blames the parameter "Path" only if the user set it; a folder chosen here gets a plain
    // error.
    auto fail = [&](const std::string& what) {
        const std::string message = "the screenshot folder \"" + folder + "\" " + what;
        if (pathGiven)
            creator->RaiseParameterError("Path", message);
        creator->RaiseError(message);
    };
    std::error_code error;
    // The overloads with an error code do not throw on file system errors, so that fail can report
    // them together with the folder's name.
    const bool exists = fs::exists(folder, error);
    if (error)
        fail("cannot be tested: " + error.message());
    bool created = false;
    if (!exists) {
        created = fs::create_directories(folder, error);
        if (error)
            fail("cannot be created: " + error.message());
    }
    // create_directories can return false without an error, for instance if another process made
    // the folder in the meantime, so the folder itself is tested before falling back. In the
    // fallback the time stamp moves from the folder's name into the file's name.
    if (!exists && !created && !fs::is_directory(folder, error)) {
        creator->Info("Camerashot could not create the directory " + folder +
                      ". Will store screenshots in the current working directory.");
        fileName = stamp + "_" + fileName;
        return;
    }
    // Catches a path that existed beforehand but is a plain file.
    if (!fs::is_directory(folder, error))
        fail("is not a folder");
    if (access(folder.c_str(), W_OK) != 0)
        fail(std::string("is not writable: ") + std::strerror(errno));
    // Folder "out" and "screenshot.png" give "out/screenshot.png"; the capture object puts its
    // counter before the extension, so the first file is "out/screenshot0.png".
    fileName = folder + "/" + fileName;
}

void CCameraShot::RenderInit(Ogre::Root*, ISimObjectCreator* creator) {
    // Pictures render on the calling thread; with pool workers OdeFcn may run elsewhere.
    if (auto* pool = creator->FindSharedResource<ThreadPool>("KvSimThreadPool"))
        if (pool->GetThreadCount() > 0)
            creator->RaiseError("If using the CameraShot class to make screenshots, the "
                                "integrator option \"NumCores\" must be 0 or 1");
    camera = creator->FindSharedResource<CKvCamera>("CKvCamera");
    if (camera == nullptr)
        return;
    capture = std::make_unique<CTiledScreenShot>(camera->GetRenderWindow(),
                                                 static_cast<uint32_t>(refinement), fileName);
    ogreCamera = camera->GetOgreCamera();
}

void CCameraShot::Take() {
    capture->Capture(ogreCamera);
}

void CCameraShot::OdeFcn(double T, const double*, double*, bool flag) {
    // Only accepted steps, and only with the 3-D view.
    if (!flag || !capture)
        return;
    if (!video) {
        // The comparison is strict: with "Start" 0 the picture comes at the first accepted step
        // after T = 0.
        if (!taken && T > start) {
            Take();
            taken = true;
        }
        return;
    }
    if (mode == 0) {
        // A picture falls on the first step at least one period after the last, so the step size
        // can stretch the spacing: steps of 0.02 s with a period of 0.0333 s give a picture every
        // 0.04 s.
        if (T < stop && lastPicture.Delta(T, false) >= framePeriod && T >= start) {
            lastPicture.Set(T);
            Take();
        }
        return;
    }
    // With stepsPerFrame 3 the counter is reset at the picture and reaches 3 again three steps
    // later, so steps 1, 4 and 7 are taken. It also counts before "Start", which keeps the first
    // picture from being delayed.
    if (T < stop && stepCounter >= stepsPerFrame && T >= start) {
        stepCounter = 0;
        Take();
    }
    ++stepCounter;
}
