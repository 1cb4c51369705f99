/*
 * Runs the resource commands in-process against the fake platform server and compares the captured
 * console text with whole tables. Each test first sets the data, either as a queued raw reply or
 * as a group held by the fake, then calls the command with Settings() and reads Out(). A failing
 * command returns its error as a value, so those tests check the message and also what had been
 * printed by then.
 */
#include "vemocmd/resource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "vemocmd/resource_task_fixture.h"

namespace vemocmd {
namespace {

using std::chrono::seconds;

class ResourceTest : public PlatformCommandTest {};

TEST_F(ResourceTest, ListPrintsOneRowPerGroupWithEmptyCellsForOddFields) {
  // Cell rules: 48.9 prints as 48, cut and not rounded, and a GpuCount of 0 prints as 0 while a
  // missing one stays blank. A value of the wrong JSON type (ClusterId 7, InstanceCount "3") is
  // blanked, not converted. An element that is no object still takes a row, so the row count
  // equals the array length.
  Script("GET", "/api/resources", R"({"Code":200,"Resources":[
    {"ResourceName":"eas-r-1","ClusterId":"cn-shanghai","InstanceCount":3,"GpuCount":0,
     "CpuCount":48.9,"OwnerUid":"1234","CreateTime":"2024-01-02T03:04:05Z","Status":"ResourceReady"},
    {"ResourceName":"eas-r-2","ClusterId":7,"InstanceCount":"3","OwnerUid":"1234",
     "CreateTime":"2024-01-03T03:04:05Z","Status":"ResourceCreating"},
    "not an object"]})");
  ASSERT_TRUE(ListResource(Settings()));
  // Cells that read as numbers are right-aligned, OwnerUid included although it is a JSON string.
  EXPECT_EQ(
      Out(),
      R"(+--------------+-------------+---------------+----------+----------+----------+----------------------+------------------+
| RESOURCENAME |  CLUSTERID  | INSTANCECOUNT | GPUCOUNT | CPUCOUNT | OWNERUID |      CREATETIME      |      STATUS      |
+--------------+-------------+---------------+----------+----------+----------+----------------------+------------------+
| eas-r-1      | cn-shanghai |             3 |        0 |       48 |     1234 | 2024-01-02T03:04:05Z | ResourceReady    |
| eas-r-2      |             |               |          |          |     1234 | 2024-01-03T03:04:05Z | ResourceCreating |
|              |             |               |          |          |          |                      |                  |
+--------------+-------------+---------------+----------+----------+----------+----------------------+------------------+
)");
}

TEST_F(ResourceTest, ListOfNoGroupsPrintsTheHeaderAlone) {
  // The reply has no Code, which the command accepts. With no rows the columns shrink to their
  // headings, and no closing border follows the header.
  Script("GET", "/api/resources", R"({"Resources":[]})");
  ASSERT_TRUE(ListResource(Settings()));
  EXPECT_EQ(
      Out(),
      R"(+--------------+-----------+---------------+----------+----------+----------+------------+--------+
| RESOURCENAME | CLUSTERID | INSTANCECOUNT | GPUCOUNT | CPUCOUNT | OWNERUID | CREATETIME | STATUS |
+--------------+-----------+---------------+----------+----------+----------+------------+--------+
)");
}

TEST_F(ResourceTest, ListWithoutResourcesFailsWithTheQueryError) {
  // The key is misspelt on purpose: a missing Resources array is an error, unlike the empty array
  // above.
  Script("GET", "/api/resources", R"({"Resource":[]})");
  auto result = ListResource(Settings());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Failed to parse: Resources");
  EXPECT_EQ(Out(), "");
}

TEST_F(ResourceTest, InstanceListJoinsTotalsAndUsedCounts) {
  // The argument "c1/g1" becomes two path segments. For i-2 the CPU is a string and the memory a
  // number, so both count as absent, yet the joining slash stays. The used CPU of 4.5 is cut to 4.
  Script("GET", "/api/resources/c1/g1/instances", R"({"Instances":[
    {"InstanceName":"i-1","InstanceIp":"10.0.0.1","InstanceStatus":"Ready","InstanceCpu":16,
     "InstanceUsedCpu":4.5,"InstanceGpu":2,"InstanceUsedGpu":1,"InstanceMemory":"64Gi",
     "InstanceUsedMemory":"8Gi","CreateTime":"2024-01-02","InstanceType":"ecs.g6.4xlarge",
     "ChargeType":"PostPaid"},
    {"InstanceName":"i-2","InstanceCpu":"16","InstanceMemory":64}]})");
  ASSERT_TRUE(ListResourceInstances(Settings(), "c1/g1"));
  EXPECT_EQ(
      Out(),
      R"(+--------------+------------+--------+----------------+----------------+-------------------+------------+----------------+------------+
| INSTANCENAME | INSTANCEIP | STATUS | TOTAL/USED CPU | TOTAL/USED GPU | TOTAL/USED MEMORY | CREATETIME |  INSTANCETYPE  | CHARGETYPE |
+--------------+------------+--------+----------------+----------------+-------------------+------------+----------------+------------+
| i-1          | 10.0.0.1   | Ready  | 16/4           | 2/1            | 64Gi/8Gi          | 2024-01-02 | ecs.g6.4xlarge | PostPaid   |
| i-2          |            |        | /              | /              | /                 |            |                |            |
+--------------+------------+--------+----------------+----------------+-------------------+------------+----------------+------------+
)");
}

TEST_F(ResourceTest, DescribeMergesEqualCellsAndShowsTheNetworkOfASwitch) {
  // GpuCount equals the CpuCount above it, so its cell is merged into a blank, which does not mean
  // zero. The name row shows the argument c1/g1, not the reply's ResourceName g1.
  Script("GET", "/api/resources/c1/g1", R"({"ResourceName":"g1","ClusterId":"c1","CpuCount":8,
    "GpuCount":8,"InstanceCount":2,"CreateTime":"2024-01-02","Status":"ResourceReady",
    "Message":"ok","ExtraData":{"role_arn":"acs:ram::1:role/x","vpc_id":"vpc-1",
    "vswitch_id":"vsw-1","security_group_id":"sg-1","destination_cidr":"10.0.0.0/8"}})");
  ASSERT_TRUE(DescribeResource(Settings(), "c1/g1"));
  EXPECT_EQ(Out(), R"(+---------+-----------------+-------------------+
|   Basic | ResourceName    | c1/g1             |
|         | Region          | c1                |
|         | CpuCount        | 8                 |
|         | GpuCount        |                   |
|         | instanceCount   | 2                 |
|         | CreateTime      | 2024-01-02        |
|         | LastStatus      | ResourceReady     |
|         | Message         | ok                |
|         | RoleArn         | acs:ram::1:role/x |
| Network | VpcId           | vpc-1             |
|         | VSwitchId       | vsw-1             |
|         | SecurityGroupId | sg-1              |
|         | DestinationCIDR | 10.0.0.0/8        |
|         | AuxVSwitchList  | []                |
+---------+-----------------+-------------------+
)");
}

TEST_F(ResourceTest, DescribeWithoutASwitchHasNoNetworkRows) {
  // Only vswitch_id brings in the network rows, so the VPC and the auxiliary list given here stay
  // hidden. RoleArn loses its row when absent, while an empty Message keeps one. The bare name g2
  // is found in cn-shanghai although Settings() names cn-test.
  server_.AddResource("cn-shanghai", "g2", 1,
                      {{"ExtraData", {{"vpc_id", "vpc-1"}, {"aux_vswitch_id_list", {"a", "b"}}}}});
  ASSERT_TRUE(DescribeResource(Settings(), "g2"));
  EXPECT_EQ(Out(), R"(+-------+---------------+---------------------+
| Basic | ResourceName  | g2                  |
|       | Region        | cn-shanghai         |
|       | CpuCount      | 16                  |
|       | GpuCount      | 0                   |
|       | instanceCount | 1                   |
|       | CreateTime    | 2023-11-14 22:13:20 |
|       | LastStatus    | ResourceReady       |
|       | Message       |                     |
+-------+---------------+---------------------+
)");
}

TEST_F(ResourceTest, DescribeListsTheAuxiliarySwitches) {
  Script("GET", "/api/resources/c1/g1", R"({"ClusterId":"c1","ExtraData":{"vswitch_id":"vsw-1",
    "aux_vswitch_id_list":["vsw-2","vsw-3"]}})");
  ASSERT_TRUE(DescribeResource(Settings(), "c1/g1"));
  // Matches one row only, as the sparse reply leaves the rest of the table of no interest here.
  EXPECT_NE(Out().find("| AuxVSwitchList  | [vsw-2 vsw-3]"), std::string::npos) << Out();
}

TEST_F(ResourceTest, DescribeOfAnUnknownGroupFailsWithThePlatformMessage) {
  // Nothing is scripted, so the fake itself answers that the group is unknown. The request id line
  // is printed even though the command fails.
  auto result = DescribeResource(Settings(), "c1/missing");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "resource [missing] in [c1] not found");
  EXPECT_EQ(Out(), "[RequestId]: FAKE-1\n");
}

}  // namespace
}  // namespace vemocmd
