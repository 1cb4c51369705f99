#include "vemocmd/task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/json.h"
#include "util/jq.h"
#include "vemocmd/resource_task_fixture.h"
#include "vemocmd/task_record.h"

namespace vemocmd {
namespace {

class TaskTest : public PlatformCommandTest {
 protected:
  // A describe reply of task t in r with the state and the first item's result.
  static std::string Described(const std::string& state, const std::string& started = "",
                               const std::string& result = "", const std::string& message = "") {
    base::Json status = {{"Status", state}, {"Created", "c"},     {"Started", started},
                         {"Finished", ""},  {"Message", message}, {"Progress", 0},
                         {"Result", result}};
    base::Json item = {{"TaskType", "train"}, {"Status", status}};
    return base::Json{{"TaskName", "t"},
                      {"Region", "r"},
                      {"TaskItems", base::Json::array({item})},
                      {"Status", status}}
        .dump();
  }
  void CreateReply() { Script("POST", "/api/tasks", R"({"TaskName":"t","Region":"r"})"); }
};

TEST_F(TaskTest, CreateFollowsTheTaskToItsResult) {
  server_.SetDefaultTaskSteps({"Pending", "Running", R"(Completed|{"b":1,"a":["<x>"]})"});
  ASSERT_TRUE(TaskCreate(Settings(), R"({"name":"t1","resource":"g1"})"));
  EXPECT_EQ(Out(),
            "[RequestId]: FAKE-1\n"
            "[OK] Task [t1] in [cn-shanghai] created successfully, waiting to be scheduled\n"
            "[Pending] [2023-11-14 22:13:23] .\n"
            "[OK] Task starts running!\n"
            "[Running] [2023-11-14 22:13:26] ..\n"
            "[OK] Task completed!\n"
            "[OK] Task Result: \n"
            "{\n"
            " \"a\": [\n"
            "  \"\\u003cx\\u003e\"\n"
            " ],\n"
            " \"b\": 1\n"
            "}\n");
  EXPECT_EQ(clock_.sleeps(), std::vector<base::Duration>(3, std::chrono::seconds(3)));
}

TEST_F(TaskTest, ATaskRunningAtTheFirstPollPrintsTwoHeaders) {
  CreateReply();
  Script("GET", "/api/tasks/r/t", Described("Completed", "s", "plain text"));
  ASSERT_TRUE(TaskCreate(Settings(), "{}"));
  EXPECT_EQ(Out(),
            "[OK] Task [t] in [r] created successfully, waiting to be scheduled\n"
            "[Completed] [2023-11-14 22:13:23] \n"
            "[OK] Task starts running!\n"
            "[Completed] [2023-11-14 22:13:23] .\n"
            "[OK] Task completed!\n"
            "[OK] Task Result: plain text\n");
}

TEST_F(TaskTest, SixtyDotsMakeALine) {
  CreateReply();
  Script("GET", "/api/tasks/r/t", Described("Pending"), 61);
  Script("GET", "/api/tasks/r/t", Described("Completed"));
  ASSERT_TRUE(TaskCreate(Settings(), "{}"));
  std::string out = Out();
  std::string first = "[Pending] [2023-11-14 22:13:23] " + std::string(60, '.') + "\n";
  EXPECT_NE(out.find(first + "[Pending] [2023-11-14 22:16:23] ..\n[OK] Task completed!\n"),
            std::string::npos)
      << out;
}

TEST_F(TaskTest, AFailedPollWarnsAndTheWaitGoesOn) {
  CreateReply();
  Script("GET", "/api/tasks/r/t", R"({"Message":"busy"})", 1, 404);
  Script("GET", "/api/tasks/r/t", Described("completed"));
  Script("GET", "/api/tasks/r/t", Described("Completed"));
  ASSERT_TRUE(TaskCreate(Settings(), "{}"));
  EXPECT_NE(Out().find("[WARN] Get task status error, retry: "), std::string::npos) << Out();
  EXPECT_NE(Out().find("[completed] [2023-11-14 22:13:26] ..\n[OK] Task completed!\n"),
            std::string::npos)
      << Out();
}

TEST_F(TaskTest, AReplyWithoutRegionTakesTheDefaultRegionWhenThePlatformHasNone) {
  Script("POST", "/api/tasks", R"({"TaskName":"t"})");
  Script("GET", "/api/services/region", R"({"Message":"no"})", 1, 404);
  Script("GET", "/api/tasks/default/t", Described("Completed"));
  ASSERT_TRUE(TaskCreate(Settings(), "{}"));
  EXPECT_NE(Out().find("[OK] Task [t] in [default] created successfully"), std::string::npos);
}

TEST_F(TaskTest, AFailedTaskEndsTheProcessWithItsResultOrMessage) {
  struct Case {
    std::string result;
    std::string line;
  } cases[] = {{"", "[FAILED] Task failed: out of memory\n"},
               {"[1]", "[FAILED] Task failed: \n[\n 1\n]\n"}};
  for (const Case& c : cases) {
    base::MemoryConsole console;
    base::ScopedConsole scoped(console);
    server_.ClearRequests();
    CreateReply();
    Script("GET", "/api/tasks/r/t", Described("Failed", "s", c.result, "out of memory"));
    EXPECT_EQ(ExitStatus([&] { return TaskCreate(Settings(), "{}"); }), -1);
    EXPECT_TRUE(console.out_text().ends_with(".\n" + c.line)) << console.out_text();
  }
}

TEST_F(TaskTest, AnUnreadableDescriptionSendsNothing) {
  auto result = TaskCreate(Settings(), "/nonexistent/task.json");
  ASSERT_FALSE(result);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(TaskTest, DescPrintsTheTaskAndItsItems) {
  Script("GET", "/api/tasks/r/t", R"({"TaskName":"t","Region":"r","Resource":"g",
    "TaskItems":[{"TaskType":"train","Metadata":{"Cpu":4,"Gpu":0,"Instance":1},
      "Parameter":{"b":"2","a":"x&y"},"Status":{"Status":"Running","Progress":50}}],
    "Status":{"Status":"Running","Created":"2024-01-02","Started":"2024-01-03","Message":"ok"}})");
  ASSERT_TRUE(TaskDesc(Settings(), "r/t"));
  EXPECT_EQ(Out(), R"(+-----------+----------------------------+
|  TaskName | t                          |
|    Region | r                          |
|  Resource | g                          |
|    Status | Running                    |
|   Created | 2024-01-02                 |
|   Started | 2024-01-03                 |
|  Finished |                            |
|   Message | ok                         |
| TaskItems | [                          |
|           |   {                        |
|           |     "TaskType": "train",   |
|           |     "Metadata": {          |
|           |       "Cpu": 4,            |
|           |       "Instance": 1        |
|           |     },                     |
|           |     "Parameter": {         |
|           |       "a": "x\u0026y",     |
|           |       "b": "2"             |
|           |     },                     |
|           |     "Status": {            |
|           |       "Status": "Running", |
|           |       "Created": "",       |
|           |       "Started": "",       |
|           |       "Finished": "",      |
|           |       "Message": "",       |
|           |       "Progress": 50,      |
|           |       "Result": ""         |
|           |     }                      |
|           |   }                        |
|           | ]                          |
+-----------+----------------------------+
)");
}

TEST_F(TaskTest, DescOfATaskWithoutItemsShowsNull) {
  Script("GET", "/api/tasks/r/t", R"({"taskname":"t","Status":{"Status":"Pending"}})");
  ASSERT_TRUE(TaskDesc(Settings(), "r/t"));
  EXPECT_EQ(Out(), R"(+-----------+---------+
|  TaskName | t       |
|    Region |         |
|  Resource |         |
|    Status | Pending |
|   Created |         |
|   Started |         |
|  Finished |         |
|   Message |         |
| TaskItems | null    |
+-----------+---------+
)");
}

TEST_F(TaskTest, DescOfAFieldOfTheWrongKindFails) {
  Script("GET", "/api/tasks/r/t", R"({"TaskName":"t","TaskItems":[{"Status":{"Progress":"x"}}]})");
  auto result = TaskDesc(Settings(), "r/t");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "json: cannot unmarshal string into Go struct field Status.TaskItems.Status.Progress "
            "of type int64");
}

TEST(DecodeTaskTest, TextsOfTheWrongKinds) {
  const struct {
    const char* reply;
    const char* error;
  } cases[] = {
      {"5", "json: cannot unmarshal number into Go value of type vemocmd.Task"},
      {R"({"taskname":7})",
       "json: cannot unmarshal number into Go struct field Task.TaskName of type string"},
      {R"({"Progress":2.5})",
       "json: cannot unmarshal number 2.5 into Go struct field Task.Progress of type int64"},
      {R"({"TaskItems":{}})",
       "json: cannot unmarshal object into Go struct field Task.TaskItems of type "
       "[]vemocmd.TaskItem"},
      {R"({"TaskItems":[7]})",
       "json: cannot unmarshal number into Go struct field Task.TaskItems of type "
       "vemocmd.TaskItem"},
      {R"({"TaskItems":[{"Metadata":{"Cpu":"1"}}]})",
       "json: cannot unmarshal string into Go struct field Metadata.TaskItems.Metadata.Cpu of "
       "type int64"},
      {R"({"TaskItems":[{"Parameter":{"a":1}}]})",
       "json: cannot unmarshal number into Go struct field TaskItem.TaskItems.Parameter of type "
       "string"},
      {R"({"TaskItems":[{"Parameter":[]}]})",
       "json: cannot unmarshal array into Go struct field TaskItem.TaskItems.Parameter of type "
       "map[string]string"},
  };
  for (const auto& c : cases) {
    base::Result<Task> task = DecodeTask(*util::NewStringQuery(c.reply));
    EXPECT_EQ(task ? "<no error>" : task.error().message(), c.error) << c.reply;
  }
  base::Result<Task> task = DecodeTask(*util::NewStringQuery(
      R"({"TASKNAME":"t","TaskItems":[null,{"metadata":{"cpu":2.0},"Parameter":{}}]})"));
  ASSERT_TRUE(task);
  EXPECT_EQ(task->Name, "t");
  EXPECT_EQ(
      TaskItemsJson(task->TaskItems).dump(),
      R"([{"TaskType":"","Metadata":null,"Parameter":null,"Status":{"Status":"","Created":"",)"
      R"("Started":"","Finished":"","Message":"","Progress":0,"Result":""}},)"
      R"({"TaskType":"","Metadata":{"Cpu":2,"Instance":0},"Parameter":{},"Status":)"
      R"({"Status":"","Created":"","Started":"","Finished":"","Message":"","Progress":0,)"
      R"("Result":""}}])");
}

TEST_F(TaskTest, ListPrintsOneRowPerEntry) {
  Script("GET", "/api/tasks", R"({"RequestId":"rid-7","Tasks":[
    {"Name":"t1","Region":"r","Resource":"g","Status":{"Status":"Completed","Created":"2024-01-02",
     "Started":"2024-01-03","Finished":"2024-01-04"}},
    {"Name":"t2","Region":"r","Resource":"g"},
    {"Name":"t3","Status":"Failed"}, 5]})");
  ASSERT_TRUE(TaskList(Settings(), {}));
  EXPECT_EQ(Out(), R"([RequestId]: rid-7
+----------+--------+----------+------------+------------+------------+-----------+
| TASKNAME | REGION | RESOURCE | CREATETIME | STARTTIME  | FINISHTIME |  STATUS   |
+----------+--------+----------+------------+------------+------------+-----------+
| t1       | r      | g        | 2024-01-02 | 2024-01-03 | 2024-01-04 | Completed |
| t2       | r      | g        |            |            |            |           |
| t3       |        |          |            |            |            |           |
|          |        |          |            |            |            |           |
+----------+--------+----------+------------+------------+------------+-----------+
)");
}

TEST_F(TaskTest, DeleteAnsweredNoSendsNothingAndForceAsksNothing) {
  {
    base::MemoryConsole console("no\n");
    base::ScopedConsole scoped(console);
    ASSERT_TRUE(TaskDelete(Settings(), {}, "r/t"));
    EXPECT_EQ(console.out_text(), "Are you sure to delete the task [t] in [r]? [Y/n]");
    EXPECT_TRUE(server_.requests().empty());
  }
  Script("DELETE", "/api/tasks/r/t", R"({"TaskName":"t","Region":"r"})");
  settings::DeleteConfiguration config;
  config.Force = true;
  ASSERT_TRUE(TaskDelete(Settings(), config, "r/t"));
  EXPECT_EQ(Out(), "[OK] Task [t] in region [r] was deleted successfully\n");
}

TEST_F(TaskTest, DeleteOfAnUnknownTaskFailsWithThePlatformMessage) {
  settings::DeleteConfiguration config;
  config.Force = true;
  auto result = TaskDelete(Settings(), config, "r/none");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "task [none] in [r] not found");
}

}  // namespace
}  // namespace vemocmd
