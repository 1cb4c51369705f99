/*
 * Pins down the small rules that the vemo records apply to their own fields: a status worked out
 * from counts, values read out of JSON held as text, privilege levels, the text form of a
 * privilege entity, and the shared status and key tables. Tests set a record's fields directly,
 * call one method and compare the result. Two of them depend on surroundings that hold only for a
 * scope: the metadata test redirects the log into a sink, and the privilege text test sets the
 * time zone. The last test walks the tuple of models and compares table names with schemas.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "kube/groups.h"
#include "log_capture.h"
#include "pkg/scoped_zone.h"
#include "pkg/vemo/db/mapper.h"
#include "pkg/vemo/models.h"
#include "pkg/vemo/status.h"

namespace pkg::vemo {
namespace {

using namespace std::chrono_literals;

// A Running service becomes Waiting when it has instances, all of them are pending and none runs,
// as in 3/3/0. With 3/2/0 it stays Running because one instance is not pending, and 0/0/0 stays
// Running although its counts are equal too. Creating is kept with the same 3/3/0.
TEST(ServiceTest, FinalizeStatus) {
  struct Case {
    std::string status;
    std::int64_t instance, pending, running;
    std::string want;
  };
  const Case cases[] = {
      {"Running", 3, 3, 0, "Waiting"},   {"Running", 0, 0, 0, "Running"},
      {"Running", 3, 2, 0, "Running"},   {"Running", 3, 3, 1, "Running"},
      {"Creating", 3, 3, 0, "Creating"},
  };
  for (const Case& c : cases) {
    Service s;
    s.Status = c.status;
    s.Instance = c.instance;
    s.PendingInstance = c.pending;
    s.RunningInstance = c.running;
    EXPECT_EQ(s.FinalizeStatus(), c.want)
        << c.status << " " << c.instance << "/" << c.pending << "/" << c.running;
  }
}

// At the top level a number comes back in plain decimals, so 1e3 gives 1000. Inside a map the keys
// are sorted and large numbers keep an exponent, hence k:1e+06 last. An absent key is silent,
// while one holding null logs a warning.
TEST(ServiceTest, GetMetadata) {
  struct Case {
    std::string path;
    std::string want;
    std::string warning;
  };
  const Case cases[] = {
      {"metadata.i", "3", ""},
      {"metadata.half", "0.5", ""},
      {"metadata.k", "1000", ""},
      {"metadata.big", "12345678901234567000", ""},
      {"metadata.name", "svc", ""},
      {"metadata.flag", "", "unknown metadata key type: true"},
      {"metadata.missing", "", ""},
      // The warning shows the value in its default text form, not as JSON.
      {"metadata.none", "", "unknown metadata key type: <nil>"},
      {"metadata.map", "", "unknown metadata key type: map[a:x j:1 k:1e+06]"},
      {"metadata.list", "", "unknown metadata key type: [1 2.5 [] map[]]"},
  };
  Service s;
  s.Detail =
      R"({"metadata":{"i":3,"half":0.5,"k":1e3,"big":1.2345678901234567e19,"name":"svc","flag":true,)"
      R"("none":null,"map":{"k":1000000,"j":1,"a":"x"},"list":[1,2.5,[],{}]}})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The sink outlives the capture, so its lines can be read after the inner block has ended the
    // redirection.
    testlog::CapturingSink sink;
    std::string got;
    {
      testlog::ScopedSink capture(sink);
      got = s.GetMetadata(c.path);
    }
    EXPECT_EQ(got, c.want);
    if (c.warning.empty())
      EXPECT_TRUE(sink.lines().empty());
    else
      EXPECT_TRUE(sink.Has(c.warning));
  }
  // Detail that does not parse gives the same empty text as a missing key.
  s.Detail = "not json";
  EXPECT_EQ(s.GetMetadata("metadata.i"), "");
}

TEST(ServiceTest, DetailQueries) {
  struct Case {
    std::string detail;
    bool graph;
    std::optional<std::string> instance_type;
  };
  // An empty models array is enough for a graph service. The number 4 comes back as the text "4",
  // while an absent key, a cloud that is no object and broken JSON each give nullopt instead of an
  // error.
  const Case cases[] = {
      {R"({"models":[],"cloud":{"computing":{"instance_type":"ecs.gn6i"}}})", true, "ecs.gn6i"},
      {R"({"cloud":{"computing":{"instance_type":4}}})", false, "4"},
      {R"({"cloud":{"computing":{}}})", false, std::nullopt},
      {R"({"cloud":1})", false, std::nullopt},
      {"{", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    Service s;
    s.Detail = c.detail;
    EXPECT_EQ(s.IsGraphService(), c.graph);
    EXPECT_EQ(s.GetInstanceType(), c.instance_type);
  }
}

TEST(ServiceTest, IsQuendaService) {
  // Items between commas must equal quenda exactly: quenda2 does not match, and neither does the
  // item with a leading blank in "other, quenda". A trailing comma changes nothing.
  const std::pair<std::string, bool> cases[] = {
      {"quenda2,other", false},
      {"other,quenda", true},
      {"other, quenda", false},
      {"quenda", true},
      {"", false},
      {"quenda,", true},
  };
  for (const auto& [gateway, want] : cases) {
    Service s;
    s.Gateway = gateway;
    EXPECT_EQ(s.IsQuendaService(), want) << gateway;
  }
}

TEST(UserTest, PrivilegeLevels) {
  struct Case {
    std::int64_t level;
    bool super_admin, admin, normal;
  };
  // Each level satisfies exactly one of the three predicates; 0, 3 and the negative level all
  // count as normal.
  for (Case c :
       {Case{0, false, false, true}, Case{3, false, false, true}, Case{-1, false, false, true},
        Case{1, true, false, false}, Case{2, false, true, false}}) {
    User u;
    u.PrivilegeLevel = c.level;
    EXPECT_EQ(u.IsSuperAdmin(), c.super_admin) << c.level;
    EXPECT_EQ(u.IsAdmin(), c.admin) << c.level;
    EXPECT_EQ(u.IsNormalUser(), c.normal) << c.level;
  }
}

TEST(ResourceTest, LoadExtraData) {
  Resource r;
  auto empty = r.LoadExtraData();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->VSwitchId, "");
  r.ExtraData = "{}";
  ASSERT_TRUE(r.LoadExtraData());
  EXPECT_FALSE(r.LoadExtraData()->GPUShare);
  r.ExtraData = R"({"vswitch_id":"vsw","gpu_share":true,"aux_vswitch_id_list":["a"]})";
  auto full = r.LoadExtraData();
  ASSERT_TRUE(full);
  EXPECT_EQ(full->VSwitchId, "vsw");
  EXPECT_TRUE(full->GPUShare);
  EXPECT_EQ(full->AuxiliaryVSwitchIdList, std::vector<std::string>{"a"});
  // An array is valid JSON but not an object. The assertion below ends the test before error()
  // could be read from a successful result.
  r.ExtraData = "[1]";
  auto bad = r.LoadExtraData();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "json: cannot unmarshal array into Go value of type TalvexResourceExtra");
}

TEST(ResourceTest, ExtraDataLeavesOutEmptyOptionalKeys) {
  auto text = kube::EncodeText(TalvexResourceExtra{});
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("gpu_share"), std::string::npos);
  EXPECT_EQ(text->find("aux_vswitch_id_list"), std::string::npos);
  EXPECT_NE(text->find("\"vswitch_id\":\"\""), std::string::npos);
  Processor p;
  p.IsProduct = true;
  EXPECT_NE(kube::EncodeText(p)->find("\"id_product\":true"), std::string::npos);
}

TEST(PrivilegeEntityTest, String) {
  // The zone must stay set while String() runs, since the times are printed in local time.
  pkgtest::ScopedZone zone("Asia/Shanghai");
  const auto day = [](int y, unsigned m, unsigned d) {
    return base::SystemTime(std::chrono::sys_days{std::chrono::year(y) / m / d});
  };
  PrivilegeEntity p;
  p.Type = "T";
  p.ParentUID = "p1";
  p.UID = "u1";
  p.Path = "/m";
  p.Value = "v";
  const std::string head = "T: ParentUID: p1, UID: u1, Path: /m, Value: v";
  EXPECT_EQ(p.String(), head);
  // 16:00 UTC on 30 June is midnight of 1 July at +0800, so the printed date is a day later than
  // the one given.
  p.Expire = day(2021, 6, 30) + 16h;
  EXPECT_EQ(p.String(), head + ", validate at date before 2021-07-01 00:00:00 +0800 CST");
  p.Start = day(2021, 3, 3) + 21h + 6min + 7s + 500ms;
  EXPECT_EQ(p.String(), head +
                            ", validate at date after 2021-03-04 05:06:07.5 +0800 CST before "
                            "2021-07-01 00:00:00 +0800 CST");
}

TEST(StatusTest, Sets) {
  EXPECT_EQ(AllStatus().size(), 10u);
  EXPECT_EQ(FinalStatus().size(), 6u);
  EXPECT_TRUE(FinalStatus().contains("Pending"));
  EXPECT_FALSE(AllStatus().contains("Pending"));
  // The counts fit together: of the ten statuses, five are intermediate and the other five are the
  // final ones without Pending.
  EXPECT_EQ(IntermediateStatus(),
            (std::set<std::string>{"Creating", "Updating", "Deleting", "Starting", "Scaling"}));
  for (const char* final_status :
       {"Pending", "Waiting", "Running", "Stopped", "Failed", "DeleteFailed"})
    EXPECT_FALSE(IntermediateStatus().contains(final_status)) << final_status;
  EXPECT_EQ(ResourceStatusMessages().size(), 15u);
  EXPECT_EQ(ResourceStatusMessages().at("NetworkInterfaceDeleting"),
            ResourceStatusMessages().at("NetworkInterfaceCreating"));
  EXPECT_EQ(KeyPropertiesMaps().at("metadata.rpc.mirror"), "rpc.mirror");
  EXPECT_EQ(ScheduleScatterKey().at("idc"), "az.workflow.vemo.example.com/idc");
  EXPECT_EQ(ScheduleScatterKey().at("host"), "kubernetes.io/hostname");
}

TEST(ModelsTest, ListAndTableNames) {
  const ModelList& models = Models();
  EXPECT_EQ(std::get<0>(models).TableName(), "vemo_user");
  EXPECT_EQ(std::get<1>(models).TableName(), "service");
  EXPECT_EQ(std::get<9>(models).TableName(), "vemo_task");
  EXPECT_EQ(std::get<16>(models).TableName(), "vemo_change_log");
  auto same_name = [](const auto& model) {
    // decltype(model) is a const reference here, so it is decayed to name the class whose static
    // Schema() is called.
    EXPECT_EQ(model.TableName(), std::decay_t<decltype(model)>::Schema().schema().name);
  };
  std::apply([&](const auto&... model) { (same_name(model), ...); }, models);
}

}  // namespace
}  // namespace pkg::vemo
