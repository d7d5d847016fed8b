"""The in-app editor's commands through the real window's channel: a task's
project folder is listed, a file opened and saved over its base, a terminal
line logged, and the hand-in manifest read; every reply is a plain value."""

import glob
import hashlib
import json
import os
import shutil

TASK = "5d1e7a2c-9b3f-4c6d-8e1a-2f4b6c8d0e13"

ROUTES = []


def sha256(text):
    return hashlib.sha256(text.encode()).hexdigest()


def the_editor_lists_opens_and_saves_a_project_file(road):
    # The folder the client plans for the task (in this computer's Documents).
    planned = road.call("eng_authored_local", {"attemptId": TASK})["ok"]["plannedProjectDir"]
    os.makedirs(os.path.join(planned, "src"), exist_ok=True)
    try:
        with open(os.path.join(planned, "README.md"), "w") as f:
            f.write("# Shop\n")
        with open(os.path.join(planned, "src", "app.py"), "w") as f:
            f.write("print(1)\n")
        state = os.path.join(road.data_home, "ai.varnex.desktop", "eng")
        os.makedirs(state, exist_ok=True)
        record = {"attemptId": TASK, "projectDir": planned, "starterRoot": "project",
                  "starterSha256": "0" * 64, "materializedAt": "2026-12-15T09:00:00+00:00",
                  "starterFiles": [{"path": "README.md", "sha256": sha256("# Shop\n"), "bytes": 7}]}
        with open(os.path.join(state, f"{TASK}.json"), "w") as f:
            json.dump(record, f)

        listed = road.call("sim_files_list", {"attemptId": TASK})
        road.expect([e["path"] for e in listed["ok"]["files"]] == ["README.md", "src/app.py"]
                    and listed["ok"]["truncated"] is False, f"sim_files_list: {listed}")
        opened = road.call("sim_files_read", {"attemptId": TASK, "path": "src/app.py"})["ok"]
        road.expect(opened["content"] == "print(1)\n" and opened["sha256"] == sha256("print(1)\n"),
                    f"sim_files_read: {opened}")
        saved = road.call("sim_files_write", {"attemptId": TASK, "path": "src/app.py", "content": "print(2)\n",
                                              "baseSha256": opened["sha256"]})["ok"]
        road.expect(saved["status"] == "saved" and saved["file"]["content"] == "print(2)\n", f"save: {saved}")
        stale = road.call("sim_files_write", {"attemptId": TASK, "path": "src/app.py", "content": "print(3)\n",
                                              "baseSha256": opened["sha256"]})["ok"]
        road.expect(stale["status"] == "conflict" and stale["file"]["content"] == "print(2)\n",
                    f"stale save: {stale}")
        logged = road.call("sim_files_record", {"attemptId": TASK, "event": {
            "kind": "terminal_command", "command": "pytest -q", "outcome": "ran"}})
        road.expect("ok" in logged and logged["ok"] is None, f"sim_files_record: {logged}")
        escaped = road.call("sim_files_read", {"attemptId": TASK, "path": "../outside.txt"})
        road.expect(escaped.get("err", {}).get("code") == "path_escape", f"escape: {escaped}")
        manifest = road.call("sim_files_manifest", {"attemptId": TASK})["ok"]
        road.expect([f["path"] for f in manifest["files"]] == ["README.md", "src/app.py"]
                    and manifest["files"][1]["sha256"] == sha256("print(2)\n"), f"manifest: {manifest}")

        with open(os.path.join(planned, "src", "app.py")) as f:
            road.expect(f.read() == "print(2)\n", "the saved file on disk")
        lines = [json.loads(l) for l in open(os.path.join(state, f"{TASK}.activity.jsonl"))]
        road.expect(sorted(l["kind"] for l in lines) == ["file_saved", "terminal_command"], f"log: {lines}")
        road.expect(not glob.glob(os.path.join(planned, "**", "*.varnex-save"), recursive=True),
                    "a temporary save file was left behind")
    finally:
        shutil.rmtree(os.path.dirname(planned), ignore_errors=True)


CHECKS = [("The editor's commands list, open, save, log and show the manifest through the window's channel",
           the_editor_lists_opens_and_saves_a_project_file)]
